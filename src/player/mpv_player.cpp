#include "mpv_player.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cmath>

#include "mpv_core.h"
#include "off_thread.h"

namespace {

// How far before the end a Position write past it lands, in seconds.
constexpr double kEndMargin = 0.2;
// How long the engine has to end when the player goes without being shut down first.
constexpr int kDestroyMs = 10000;

std::atomic<bool> g_abandoned{false};

} // namespace

const char* MpvPlayer::FailureText(LoadFailure failure) {
    switch (failure) {
    case LoadFailure::NotFound:
        return "Datei nicht gefunden";
    case LoadFailure::NoPermission:
        return "Keine Leserechte";
    case LoadFailure::NotRecording:
        return "Keine DVB-Aufnahme";
    case LoadFailure::NothingToPlay:
        return "Kein Bild und kein Ton, die sich abspielen lassen";
    case LoadFailure::None:
        break;
    }
    return "";
}

MpvPlayer::MpvPlayer(Output output, QObject* parent) : QObject(parent) {
    const bool headless = output == Output::None;
    m_core = MpvCore::Create(
        {PlayerOptions(), MachineOptions(), headless ? HeadlessOptions() : ViewOptions()});
    if (!m_core) {
        return;
    }
    m_videoOutput = headless ? VideoOutput::Ready : VideoOutput::Pending;
    m_mailbox = std::make_shared<Mailbox>(this);
    MpvEngine::Listener listener;
    listener.loadReport = [this](const LoadReport& report) { OnLoadReport(report); };
    listener.unloaded = [this](std::uint64_t generation) { OnUnloaded(generation); };
    listener.message = [this](const std::string& text) { m_lastMessage = text; };
    listener.teletext = [this](bool shown) { m_teletextShown = shown; };
    listener.lengthChanged = [this](std::uint64_t generation, double seconds) {
        if (generation == m_generation && m_load == Load::Loaded) {
            m_rec.sourceDuration = seconds;
        }
    };
    listener.programmeInfo = [this](const std::vector<InfoLine>& lines) {
        emit ProgrammeInfo(lines);
    };
    listener.jump = [this](std::uint64_t generation, const ProgrammeJump& jump) {
        if (generation == m_generation && m_load == Load::Loaded) {
            Position(jump.position);
            Say(jump.text);
        }
    };
    listener.service = [this](std::uint64_t generation, std::uint16_t service, bool paused,
                              const std::string& text) {
        if (generation != m_generation || m_load != Load::Loaded) {
            return;
        }
        m_switch = ServiceSwitch{Position(), text, false};
        const std::uint64_t next = ++m_generation;
        const bool video = m_videoOutput == VideoOutput::Ready;
        Ask([next, path = m_rec.path, at = m_switch->position, video, service,
             paused](MpvEngine& engine) { engine.Load(next, path, at, video, service, paused); });
    };
    listener.readFailed = [this](std::uint64_t generation, double position) {
        if (generation == m_generation) {
            m_resume = std::make_pair(m_rec.path, position);
        }
    };
    m_engine = new MpvEngine(
        m_core, m_state,
        [mailbox = m_mailbox](std::function<void()> answer) { mailbox->Post(std::move(answer)); },
        std::move(listener));
    m_thread = new QThread;
    m_thread->setObjectName(QStringLiteral("mpv engine"));
    m_engine->moveToThread(m_thread);
    m_thread->start();
}

MpvPlayer::~MpvPlayer() {
    Shutdown(kDestroyMs);
}

bool MpvPlayer::Shutdown(int ms) {
    if (!m_thread) {
        return true;
    }
    m_mailbox->Close();
    WakeWaits();
    QThread* thread = m_thread;
    MpvEngine* engine = m_engine;
    m_thread = nullptr;
    m_engine = nullptr;
    QMetaObject::invokeMethod(
        engine,
        [engine, thread] {
            engine->Shutdown();
            delete engine;
            thread->quit();
        },
        Qt::QueuedConnection);
    if (!thread->wait(static_cast<unsigned long>(ms))) {
        // mpv does not answer: the engine, its thread and the core stay as they are, for the
        // process to end around them.
        g_abandoned = true;
        new std::shared_ptr<MpvCore>(std::move(m_core));
        return false;
    }
    delete thread;
    return true;
}

bool MpvPlayer::Abandoned() {
    return g_abandoned;
}

template <typename Call> void MpvPlayer::Ask(Call call) {
    if (m_engine) {
        QMetaObject::invokeMethod(
            m_engine, [engine = m_engine, call = std::move(call)] { call(*engine); },
            Qt::QueuedConnection);
    }
}

void MpvPlayer::PlayFile(const std::string& path) {
    if (!m_engine) {
        return;
    }
    const std::uint64_t generation = ++m_generation;
    m_switch.reset();
    m_rec = Recording{};
    m_rec.path = path;
    SetLoad(Load::Pending);
    std::optional<double> startAt;
    if (m_resume && m_resume->first == path) {
        startAt = m_resume->second;
    }
    m_resume.reset();
    const bool video = m_videoOutput == VideoOutput::Ready;
    Ask([generation, path, startAt, video](MpvEngine& engine) {
        engine.Load(generation, path, startAt, video);
    });

    // The window's events run meanwhile; a Stop, another PlayFile or a close ends the wait.
    QEventLoop loop;
    QTimer timeout;
    timeout.setSingleShot(true);
    bool late = false;
    connect(&timeout, &QTimer::timeout, &loop, [&] {
        late = true;
        loop.quit();
    });
    timeout.start(kLoadTimeoutMs);
    m_waits.emplace_back(&loop);
    while (m_load == Load::Pending && m_generation == generation && !late) {
        // -1: the application is quitting, and no event loop runs any more.
        if (loop.exec() < 0) {
            break;
        }
    }
    std::erase_if(m_waits, [&](const QPointer<QEventLoop>& wait) { return wait == &loop; });
    if (m_load == Load::Pending && m_generation == generation) {
        // Given up: whatever the engine still answers for this load counts for nothing.
        const std::uint64_t stop = ++m_generation;
        Ask([stop](MpvEngine& engine) { engine.Stop(stop); });
        SetLoad(Load::Failed);
    }
}

void MpvPlayer::WakeWaits() {
    for (const QPointer<QEventLoop>& wait : m_waits) {
        if (wait) {
            wait->quit();
        }
    }
}

void MpvPlayer::OnLoadReport(const LoadReport& report) {
    if (report.generation == m_generation && m_switch && !m_switch->loaded &&
        m_load == Load::Loaded) {
        // A switch of service: the recording stays loaded for the window.
        if (report.loaded) {
            m_switch->loaded = true;
            TakeLengths(report);
            Say(m_switch->text);
        } else {
            m_switch.reset();
            TakeFailure(report);
        }
        return;
    }
    if (report.generation != m_generation || m_load != Load::Pending) {
        return;
    }
    if (report.loaded) {
        TakeLengths(report);
        SetLoad(Load::Loaded);
    } else {
        TakeFailure(report);
    }
    WakeWaits();
}

void MpvPlayer::TakeLengths(const LoadReport& report) {
    m_rec.sourceDuration = report.sourceDuration;
    m_rec.mpvDuration = report.mpvDuration;
    m_rec.grown = report.grown;
}

void MpvPlayer::TakeFailure(const LoadReport& report) {
    m_rec.failure = report.failure;
    m_rec.tablesOnly = report.tablesOnly;
    SetLoad(Load::Failed);
    emit LoadFailed(QString::fromUtf8(FailureText(report.failure)));
}

void MpvPlayer::OnUnloaded(std::uint64_t generation) {
    if (generation == m_generation && m_load == Load::Loaded) {
        SetLoad(Load::None);
    }
}

void MpvPlayer::Stop() {
    if (!m_engine) {
        return;
    }
    m_switch.reset();
    const std::uint64_t generation = ++m_generation;
    Ask([generation](MpvEngine& engine) { engine.Stop(generation); });
    SetLoad(Load::None);
    WakeWaits();
}

std::int16_t MpvPlayer::PlayState() const {
    return m_load == Load::Loaded ? 1 : 0;
}

void MpvPlayer::Pause() {
    if (m_load == Load::Loaded) {
        Ask([generation = m_generation](MpvEngine& engine) { engine.TogglePause(generation); });
    }
}

double MpvPlayer::Position() const {
    // With nothing loaded the old file's position is gone.
    if (m_load != Load::Loaded) {
        return 0.0;
    }
    // Until the engine has sent the last seek, the position is its target; while another service
    // loads, where the switch was made.
    double position = m_seekTarget;
    if (m_switch && (m_state->generation != m_generation || m_state->position.load() <= 0.0)) {
        position = m_switch->position;
    } else if (m_state->seekSent == m_seekSerial) {
        position = m_state->generation == m_generation ? m_state->position.load() : 0.0;
    }
    // The last frames can end a little after the length the source reader measured; the
    // position stays within the length the window was given, unless the recording has grown
    // since (it is still being written) and plays on past it.
    const double length = m_rec.grown && *m_rec.grown ? 0.0 : Duration();
    return std::clamp(position, 0.0, length > 0.0 ? length : std::max(0.0, position));
}

void MpvPlayer::Position(double seconds) {
    if (m_load != Load::Loaded || !std::isfinite(seconds)) {
        return;
    }
    // Beyond the end mpv finds no frame and, when paused, falls back to the last keyframe, a
    // second or more early: the latest target is a little before the end.
    const double latest = std::max(0.0, Duration() - kEndMargin);
    m_seekTarget = std::clamp(seconds, 0.0, latest);
    const std::uint64_t serial = ++m_seekSerial;
    Ask([generation = m_generation, serial, target = m_seekTarget](MpvEngine& engine) {
        engine.Seek(generation, serial, target);
    });
}

double MpvPlayer::Duration() const {
    if (m_load != Load::Loaded) {
        return 0.0;
    }
    return m_rec.sourceDuration > 0.0 ? m_rec.sourceDuration : std::max(0.0, m_rec.mpvDuration);
}

void MpvPlayer::SetVideoOutput(VideoOutput state) {
    m_videoOutput = state;
    Ask([ready = state == VideoOutput::Ready](MpvEngine& engine) { engine.SetVideo(ready); });
}

void MpvPlayer::SetPictureArea(PictureSize area) {
    Ask([area](MpvEngine& engine) { engine.SetPictureArea(area); });
}

void MpvPlayer::Run(ViewerCommand command) {
    // Leaving the teletext hands the keys back to the window at once: a key pressed right after
    // (9 for the volume, a second Esc in full screen) is no longer the teletext's, however long
    // the engine takes to say that the page is gone.
    if (command == ViewerCommand::LeaveTeletext ||
        (command == ViewerCommand::ToggleTeletext && m_teletextShown)) {
        m_teletextShown = false;
    }
    Ask([command](MpvEngine& engine) { engine.Run(command); });
}

void MpvPlayer::AskProgrammeInfo() {
    Ask([](MpvEngine& engine) { engine.ProgrammeInfo(); });
}

void MpvPlayer::JumpProgramme(int direction) {
    if (m_load == Load::Loaded) {
        Ask([generation = m_generation, direction, position = Position()](MpvEngine& engine) {
            engine.JumpProgramme(generation, direction, position);
        });
    }
}

void MpvPlayer::TypeTeletextDigit(int digit) {
    Ask([digit](MpvEngine& engine) { engine.TypeTeletextDigit(digit); });
}

void MpvPlayer::NextService() {
    if (m_load == Load::Loaded && (!m_switch || m_switch->loaded)) {
        Ask([generation = m_generation](MpvEngine& engine) { engine.NextService(generation); });
    }
}

void MpvPlayer::Say(const std::string& text) {
    Ask([text](MpvEngine& engine) { engine.Say(text); });
}

bool MpvPlayer::Settle(int ms) {
    if (!m_engine) {
        return true;
    }
    auto done = std::make_shared<bool>(false);
    QEventLoop loop;
    QPointer<QEventLoop> wait(&loop);
    // There and back: every request before this one is carried out, and every answer to them
    // has arrived.
    Ask([mailbox = m_mailbox, done, wait](MpvEngine&) {
        mailbox->Post([done, wait] {
            *done = true;
            if (wait) {
                wait->quit();
            }
        });
    });
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    if (!*done) {
        loop.exec();
    }
    return *done;
}

std::string MpvPlayer::LastMessage() {
    Settle();
    return m_lastMessage;
}

std::string MpvPlayer::PropertyText(const char* name) {
    if (!m_core) {
        return {};
    }
    Settle();
    char* text = mpv_get_property_string(m_core->Handle(), name);
    std::string value = text ? text : "";
    mpv_free(text);
    return value;
}

double MpvPlayer::SeekLead(double target) {
    double lead = 0.0;
    if (m_engine) {
        Settle();
        QMetaObject::invokeMethod(
            m_engine, [&lead, engine = m_engine, target] { lead = engine->SeekLead(target); },
            Qt::BlockingQueuedConnection);
    }
    return lead;
}

void MpvPlayer::SetLoad(Load state) {
    m_load = state;
    if (state == Load::Loaded) {
        m_announced = true;
        emit LoadedChanged(true);
    } else if (state != Load::Pending && m_announced) {
        m_announced = false;
        emit LoadedChanged(false);
    }
}
