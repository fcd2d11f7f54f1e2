// devtools: the developer and test tools: hidden key sequences, the event
// recorder, and the interpreter that plays journals and test scripts back.
//
// How the files divide the work. rap_token.h is the lexical layer that both
// sides share: the reader that cuts journals and scripts into tokens and the
// writer that puts text values into a journal; everything else reads and
// writes through it. keyseq.h holds the key-sequence sets that arm the
// harness. rap_record.h holds the harness's commands and the recorder of
// window events; rap_hooks.h the lines of the alert, file, printer and font
// dialogs, the in-place editor and the tracking loop, recorded and played,
// and rap_install, which points every hook of the window layer at them.
// rap_interp.h is the interpreter: the play, the statement loop and its
// keyword table, scopes, variables, macros and the report; its statements
// live in rap_stmt.cpp (control flow, texts, windows and menus),
// rap_replay.cpp (the journal's own lines), rap_ecran.cpp (ECRAN_TEST, every
// page of every screen opened and closed), rap_menu.cpp (MENU_WALK, every
// command of the menu bar chosen in turn) and rap_bd.cpp (the database
// statements, which name objects by checked ids). The window layer reaches the
// tools only through the hook variables of windowing/rap.h,
// windowing/rap_loops.h, windowing/font.h and windowing/prn_dialog.h, which
// stay at their do-nothing defaults until rap_install runs; the shell, which
// lies below the tools too, reaches keyseq_feed_key and rap_register_keys
// through hooks of its own that the program sets at its start.
#pragma once
