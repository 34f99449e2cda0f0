/*
 * Makes Qt fill two shared states on threads joined at destruction, since destroying a joinable
 * std::thread calls std::terminate.
 */
#include "startup_warmup.h"

#include <QDBusConnection>
#include <QFontDatabase>

StartupWarmup::StartupWarmup()
    : m_bus([] { QDBusConnection::sessionBus(); }), m_fonts([] { QFontDatabase::families(); }) {}

StartupWarmup::~StartupWarmup() {
    m_bus.join();
    m_fonts.join();
}
