#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

/// A recording still being written, made from a real one: its first seconds are on disk at once,
/// and the file is held open for writing from then on, as a receiver holds it; after Start() a
/// thread of its own appends one second of it every `everyMs`, in 64 KiB multiples that do not
/// end on packet boundaries (as a receiver's file system writes come), up to `lastSeconds`, and
/// closes the file; where `pauseMs` is set, it pauses that much longer once it has written
/// `pauseAtSeconds`.
class GrowingFile {
  public:
    struct Plan {
        double sourceSeconds = 0; ///< the length of the recording it is made from
        double firstSeconds = 0;
        double lastSeconds = 0;
        int everyMs = 1000;
        double pauseAtSeconds = 0;
        int pauseMs = 0;
    };

    GrowingFile(const std::string& source, std::string path, Plan plan)
        : m_path(std::move(path)), m_plan(plan) {
        std::ifstream in(source, std::ios::binary);
        m_bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        m_perSecond = m_bytes.size() / plan.sourceSeconds;
        m_first = static_cast<std::size_t>(plan.firstSeconds * m_perSecond);
        m_chunk = std::max<std::size_t>(1, static_cast<std::size_t>(m_perSecond) / 65536 * 65536);
        m_bytes.resize(
            std::min(m_bytes.size(), static_cast<std::size_t>(plan.lastSeconds * m_perSecond)));
        m_out.open(m_path, std::ios::binary);
        m_out.write(m_bytes.data(),
                    static_cast<std::streamsize>(std::min(m_first, m_bytes.size())));
        m_out.flush();
    }
    ~GrowingFile() {
        m_quit = true;
        if (m_thread.joinable()) {
            m_thread.join();
        }
    }
    GrowingFile(const GrowingFile&) = delete;
    GrowingFile& operator=(const GrowingFile&) = delete;

    /// False when the source could not be read.
    bool Ok() const { return m_first > 0 && m_first < m_bytes.size(); }
    const std::string& Path() const { return m_path; }

    void Start() {
        m_thread = std::thread([this] {
            std::ofstream& out = m_out;
            bool paused = m_plan.pauseMs <= 0;
            for (std::size_t at = m_first; at < m_bytes.size() && !m_quit; at += m_chunk) {
                std::this_thread::sleep_for(std::chrono::milliseconds(m_plan.everyMs));
                if (!paused &&
                    at >= static_cast<std::size_t>(m_plan.pauseAtSeconds * m_perSecond)) {
                    paused = true;
                    for (int ms = 0; ms < m_plan.pauseMs && !m_quit; ms += 10) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(10));
                    }
                }
                out.write(m_bytes.data() + at,
                          static_cast<std::streamsize>(std::min(m_chunk, m_bytes.size() - at)));
                out.flush();
            }
            out.close();
            m_done = true;
        });
    }
    /// All is written.
    bool Done() const { return m_done; }

  private:
    std::string m_path;
    Plan m_plan;
    std::vector<char> m_bytes;
    double m_perSecond = 0;
    std::size_t m_first = 0;
    std::size_t m_chunk = 1;
    std::ofstream m_out;
    std::atomic<bool> m_quit{false};
    std::atomic<bool> m_done{false};
    std::thread m_thread;
};
