#include "teletext_view.h"

#include "language.h"
#include "mpv_core.h"

namespace {

constexpr std::size_t kDigits = 3;

void SetText(mpv_handle* handle, const char* name, const std::string& value) {
    MpvCheck(mpv_set_property_string(handle, name, value.c_str()), name);
}

std::string PageText(const std::string& typed) {
    std::string text = "Seite " + typed;
    for (std::size_t i = typed.size(); i < kDigits; ++i) {
        text += i == typed.size() ? "_" : " _";
    }
    return text;
}

} // namespace

void TeletextView::OnLoaded(const std::vector<MpvTrack>& tracks) {
    OnUnloaded();
    for (const MpvTrack& t : tracks) {
        if (t.type != "sub" || t.codec != "dvb_teletext") {
            continue;
        }
        const bool german = IsGerman(t.lang.substr(0, t.lang.find(',')));
        if (!m_track || german) {
            m_track = t.id;
        }
        if (german) {
            break;
        }
    }
}

void TeletextView::OnUnloaded() {
    m_track.reset();
    m_shown = false;
    m_typed.clear();
}

std::string TeletextView::Show(mpv_handle* handle) {
    m_shown = true;
    m_typed.clear();
    ShowPage(handle, kFirstPage);
    return "Videotext, " + PageText(std::to_string(kFirstPage));
}

void TeletextView::Hide(mpv_handle* handle) {
    m_shown = false;
    m_typed.clear();
    SetText(handle, "sid", "no");
}

std::string TeletextView::Type(mpv_handle* handle, int digit) {
    if (m_typed.empty() && (digit < 1 || digit > 8)) {
        return "Videotext: Seiten 100 bis 899";
    }
    m_typed += static_cast<char>('0' + digit);
    const std::string text = PageText(m_typed);
    if (m_typed.size() == kDigits) {
        ShowPage(handle, std::stoi(m_typed));
        m_typed.clear();
    }
    return text;
}

void TeletextView::ShowPage(mpv_handle* handle, int page) {
    // The track opened anew: the page shown before goes at once (the decoder, which takes the
    // page number with each packet, would keep it until the new one comes), and mpv reads the
    // stream again from ten seconds back for a subtitle track it opens, so that a page sent in
    // that time shows at once rather than when the teletext's cycle brings it next.
    SetText(handle, "sid", "no");
    SetText(handle, "teletext-page", std::to_string(page));
    SetText(handle, "sid", std::to_string(*m_track));
}
