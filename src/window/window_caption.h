#pragma once

#include "label.h"

/// The caption of the top-level window: a text the program writes and reads back, as a label's.
using WindowCaption = Label;
