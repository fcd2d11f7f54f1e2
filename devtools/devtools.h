// devtools: the developer and test tools: hidden key sequences, the event
// recorder, and the interpreter that plays journals and test scripts back.
//
// How the files divide the work. rap_token.h is the lexical layer that both
// sides share: the reader that cuts journals and scripts into tokens and the
// writer that puts text values into a journal. Everything else reads and
// writes through it. The window layer reaches the tools only through the hook
// variables of windowing/rap.h and windowing/rap_loops.h, which stay at their
// do-nothing defaults until the tools install themselves.
#pragma once
