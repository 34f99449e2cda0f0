/*
 * Support for tests over recording files: it decides whether a recording can be played, builds
 * padded copies in temporary folders, and selects and names test parameters. The fixture's SetUp
 * asks Missing first, then settles m_truth and calls Open last, so an Open override can count on
 * both the file and m_truth.
 */
#include "recordings.h"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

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

JunkCopy::JunkCopy(const std::string& recording, std::int64_t before, std::int64_t after) {
    char dir[] = "/tmp/vantiro-junk-XXXXXX";
    if (::mkdtemp(dir) == nullptr) {
        return;
    }
    // Set as soon as the folder exists, so that the destructor removes it even if a later step
    // fails; m_path waits until the whole copy has succeeded.
    m_dir = dir;
    const std::string path = m_dir + "/" + std::filesystem::path(recording).filename().string();
    std::ofstream out(path, std::ios::binary);
    // The fixed seed gives the same noise on each run.
    std::uint64_t noise = 1;
    for (std::int64_t i = 0; i < before; ++i) {
        noise = noise * 6364136223846793005u + 1442695040888963407u;
        out.put(static_cast<char>(noise >> 56));
    }
    std::ifstream in(recording, std::ios::binary);
    out << in.rdbuf();
    // Closed first, so that file_size below counts the bytes still buffered.
    out.close();
    std::error_code error;
    std::filesystem::resize_file(
        path, std::filesystem::file_size(path) + static_cast<std::uintmax_t>(after), error);
    if (out && in && !error) {
        m_path = path;
    }
}

JunkCopy::~JunkCopy() {
    if (!m_dir.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }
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

// Cuts at the first dot and drops underscores, raising the letter after each: "joined_forward.trp"
// gives "JoinedForward", as gtest allows no dots in test names.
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

void RecordingTest::SetUp() {
    const std::string missing = GetParam().Missing();
    if (!missing.empty()) {
        GTEST_SKIP() << missing;
    }
    const TestRecording& r = GetParam();
    // The whole file is read and scanned only where no length is given.
    m_truth = r.truth > 0 ? r.truth : ReferenceDuration(ReadFile(r.Path()));
    Open();
}
