/*
 * Turns mpv's track list into plain values and chooses tracks from them. ReadTracks copies what it
 * needs out of mpv's node tree, WithStreamFacts adds what the recording's PMT says, and
 * ForcedSubtitle and FirstVideo pick an id from the result. The lookups check a node's format
 * before they read its union, so a missing or differently typed field gives a default instead of a
 * misread value.
 */
#include "mpv_tracks.h"

#include <cstring>

namespace {

std::string Text(const mpv_node& map, const char* key) {
    const mpv_node* n = FindNode(map, key);
    return n != nullptr && n->format == MPV_FORMAT_STRING && n->u.string ? n->u.string : "";
}

bool Flag(const mpv_node& map, const char* key) {
    const mpv_node* n = FindNode(map, key);
    return n != nullptr && n->format == MPV_FORMAT_FLAG && n->u.flag;
}

} // namespace

const mpv_node* FindNode(const mpv_node& map, const char* key) {
    if (map.format != MPV_FORMAT_NODE_MAP || map.u.list == nullptr) {
        return nullptr;
    }
    // Keys and values are parallel arrays. The pointer returned points into the map's own tree, so
    // it is good only until that tree is freed.
    for (int i = 0; i < map.u.list->num; ++i) {
        if (std::strcmp(map.u.list->keys[i], key) == 0) {
            return &map.u.list->values[i];
        }
    }
    return nullptr;
}

std::optional<std::int64_t> NodeInt(const mpv_node& map, const char* key) {
    const mpv_node* n = FindNode(map, key);
    if (n == nullptr || n->format != MPV_FORMAT_INT64) {
        return std::nullopt;
    }
    return n->u.int64;
}

std::vector<MpvTrack> ReadTracks(mpv_handle* handle) {
    std::vector<MpvTrack> tracks;
    mpv_node list{};
    if (mpv_get_property(handle, "track-list", MPV_FORMAT_NODE, &list) < 0) {
        return tracks;
    }
    if (list.format == MPV_FORMAT_NODE_ARRAY && list.u.list != nullptr) {
        for (int i = 0; i < list.u.list->num; ++i) {
            const mpv_node& entry = list.u.list->values[i];
            const auto id = NodeInt(entry, "id");
            // Tracks are chosen by id, so an entry without one is of no use and is left out.
            if (!id) {
                continue;
            }
            MpvTrack track;
            track.id = *id;
            track.type = Text(entry, "type");
            track.lang = Text(entry, "lang");
            track.forced = Flag(entry, "forced");
            track.codec = Text(entry, "codec");
            track.srcId = NodeInt(entry, "src-id").value_or(-1);
            track.visualImpaired = Flag(entry, "visual-impaired");
            track.hearingImpaired = Flag(entry, "hearing-impaired");
            tracks.push_back(std::move(track));
        }
    }
    // The tree is mpv's allocation and must be freed here. The strings were copied into the tracks
    // before, so nothing returned points into it.
    mpv_free_node_contents(&list);
    return tracks;
}

std::vector<MpvTrack> WithStreamFacts(std::vector<MpvTrack> tracks,
                                      const std::vector<TsStream>& streams) {
    for (MpvTrack& t : tracks) {
        for (const TsStream& s : streams) {
            if (t.srcId != s.pid) {
                continue;
            }
            if (!s.lang.empty()) {
                t.lang = s.lang;
            }
            t.visualImpaired = t.visualImpaired || s.audioDescription;
            // Assigned, not combined as the flags around it are: ReadTracks leaves it false, so
            // the PMT is its only source.
            t.receiverMix = s.receiverMix;
            t.hearingImpaired = t.hearingImpaired || s.hearingImpaired;
        }
    }
    return tracks;
}

std::optional<std::int64_t> ForcedSubtitle(const std::vector<MpvTrack>& tracks) {
    std::optional<std::int64_t> pick;
    for (const auto& t : tracks) {
        if (t.type != "sub" || !t.forced) {
            continue;
        }
        // A German track ends the search, any other forced one is only kept in case none follows:
        // forced French with id 1 before forced German with id 3 gives 3.
        if (IsGerman(t.lang)) {
            return t.id;
        }
        if (!pick) {
            pick = t.id;
        }
    }
    return pick;
}

std::optional<std::int64_t> FirstVideo(const std::vector<MpvTrack>& tracks) {
    for (const auto& t : tracks) {
        if (t.type == "video") {
            return t.id;
        }
    }
    return std::nullopt;
}
