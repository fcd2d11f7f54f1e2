// diag_command: the editor's share of a model window's events and commands.
//
// The shell's default handler of a model window hands here what only the
// editor can do: the size of the window, scrolling, presses, double clicks,
// the arrow keys and the commands that act on the diagram (the selection
// commands, the zoom ladder, Select..., Select All, Specify and Graphical
// Layout); mouse moves and palette clicks go to the tools (diag_tool). Each
// command runs with the view's base current. Start with diag_view_event.
#pragma once

#include <cstdint>

#include "windowing/win.h"

struct MdocView;

// 1 when the event was the editor's.
int16_t diag_view_event(MdocView* view, WinEvent* event);
// Specify: RG_MSG_OPEN to the first selected object, without a click position.
void diag_specify(MdocView* view);
