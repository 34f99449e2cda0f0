/*
 * Supplies what the parameterized timeline tests need around their list of recordings: the subset
 * with a join, test names gtest accepts, and a fixture setup that skips when a file is absent and
 * otherwise settles the true length before it calls Open().
 */
#include "recordings.h"

#include <cctype>
#include <sys/stat.h>

#include "memory_recording.h"
#include "presented_stream.h"

std::string TestRecording::Missing() const {
    if (realClip) {
        const char* dir = std::getenv("VANTIRO_RECORDINGS");
        struct stat st {};
        if (dir == nullptr || *dir == 0 || ::stat(dir, &st) != 0 || !S_ISDIR(st.st_mode)) {
            return std::string("the real broadcast clips are missing (VANTIRO_RECORDINGS=") +
                   (dir ? dir : "") + "); set VANTIRO_RECORDINGS_DIR to their folder";
        }
    }
    struct stat st {};
    if (::stat(Path().c_str(), &st) != 0) {
        return "missing recording " + Path();
    }
    return {};
}

std::vector<TestRecording> JoinedRecordings() {
    std::vector<TestRecording> out;
    for (const TestRecording& r : TestRecordings()) {
        if (r.join > 0) {
            out.push_back(r);
        }
    }
    return out;
}

// Drops everything from the first dot and turns snake case into camel case: "two_services.trp"
// becomes "TwoServices". Names that differ only after the first dot would collide.
std::string TestName(const TestRecording& r) {
    std::string out;
    bool upper = true;
    for (const char c : r.name.substr(0, r.name.find('.'))) {
        if (c == '_') {
            upper = true;
            continue;
        }
        out += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
        upper = false;
    }
    return out;
}

void PrintTo(const TestRecording& r, std::ostream* os) {
    *os << r.name;
}

// GTEST_SKIP returns from here, so neither m_truth nor Open() is touched for an absent recording.
void RecordingTest::SetUp() {
    const std::string missing = GetParam().Missing();
    if (!missing.empty()) {
        GTEST_SKIP() << missing;
    }
    const TestRecording& r = GetParam();
    m_truth = r.truth > 0 ? r.truth : ReferenceDuration(ReadFile(r.Path()));
    Open();
}
