#pragma once

// The window model on the real player without video or audio output; the controls are fakes.

#include <QCoreApplication>

#include "fakes.h"
#include "mpv_player.h"

/// The platform of a real program: DoEvents lets the player's queued wakeups run.
class PumpingPlatform : public FakePlatform {
  public:
    void DoEvents() override {
        FakePlatform::DoEvents();
        QCoreApplication::processEvents();
    }
};

class HeadlessPlayer : public MpvPlayer {
  public:
    HeadlessPlayer() : MpvPlayer(MpvPlayer::Output::None) {}
};

using HeadlessWindow = WindowOf<HeadlessPlayer, PumpingPlatform>;
