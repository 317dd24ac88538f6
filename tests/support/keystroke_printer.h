// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// How a failing test shows a keystroke: "(ch,scan)" in decimal. Every test file that compares
// keystrokes includes this, so that all of them print one the same way.
#include <ostream>

#include "platform/pc/keyboard.h"

inline void PrintTo(const Keystroke& k, std::ostream* os) { *os << "(" << int{k.ch} << "," << int{k.scan} << ")"; }
