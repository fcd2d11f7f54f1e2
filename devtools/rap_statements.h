// The handlers of the interpreter's keywords, by the file that holds them.
// Each takes the keyword's token and its subcode and answers 1, or 0 to end
// the current run of statements. Only the devtools sources include it.
#pragma once

#include <cstdint>
#include <string>

#include "devtools/rap_token.h"

using RapHandler = uint16_t (*)(const RapToken& word, uint16_t subcode);

// rap_interp.cpp: macros.
uint16_t rap_stmt_def(const RapToken& word, uint16_t subcode);
uint16_t rap_stmt_return(const RapToken& word, uint16_t subcode);  // RETURN, DEF_END

// rap_stmt.cpp: control flow, variables, texts, windows and menus.
uint16_t rap_stmt_if(const RapToken& word, uint16_t subcode);      // 0 IF, 1 IF_DEF, 2 ELSE, 3 IF_END
uint16_t rap_stmt_loop(const RapToken& word, uint16_t subcode);    // 0 LOOP, 1 LOOP_END, 2 BREAK, 3 CONTINUE
uint16_t rap_stmt_set(const RapToken& word, uint16_t subcode);     // SET, LOCAL
uint16_t rap_stmt_arith(const RapToken& word, uint16_t subcode);   // 0 ADD, 1 SUB, 2 MUL, 3 DIV
uint16_t rap_stmt_str_cat(const RapToken& word, uint16_t subcode);
uint16_t rap_stmt_compare(const RapToken& word, uint16_t subcode); // 1 EQ, 2 GE, 3 GT, 4 LE, 5 LT, 6 NE
uint16_t rap_stmt_print(const RapToken& word, uint16_t subcode);
uint16_t rap_stmt_dump(const RapToken& word, uint16_t subcode);
uint16_t rap_stmt_use(const RapToken& word, uint16_t subcode);
uint16_t rap_stmt_limit(const RapToken& word, uint16_t subcode);
uint16_t rap_stmt_find_item(const RapToken& word, uint16_t subcode);
uint16_t rap_stmt_find_menu(const RapToken& word, uint16_t subcode);  // 0 FIND_MENU, 1 FIND_POPUP
// A menu item's text as scripts name it.
std::string rap_menu_words(std::string text);

// rap_menu.cpp: every command of the frame's menu bar chosen in turn.
uint16_t rap_stmt_menu_walk(const RapToken& word, uint16_t subcode);

// rap_ecran.cpp: every page of every screen opened and closed.
uint16_t rap_stmt_ecran_test(const RapToken& word, uint16_t subcode);

// rap_bd.cpp: database statements.
constexpr uint16_t RAP_BD_LOOP = 0, RAP_BD_LOOP_BEGIN = 1, RAP_BD_LOOP_BREAK = 2, RAP_BD_LOOP_CONTINUE = 3,
                   RAP_BD_LOOP_END = 4;
uint16_t rap_stmt_bd_op(const RapToken& word, uint16_t subcode);    // the operation's row of the table
uint16_t rap_stmt_bd_loop(const RapToken& word, uint16_t subcode);  // RAP_BD_LOOP...
uint16_t rap_stmt_bd_find(const RapToken& word, uint16_t subcode);
uint16_t rap_stmt_bd_switch(const RapToken& word, uint16_t subcode);  // the project's name
void rap_bd_reset();  // the end of a play: the program, cursor, constants and object ids go

// rap_replay.cpp: recorded events.
uint16_t rap_stmt_gh(const RapToken& word, uint16_t subcode);
uint16_t rap_stmt_ff(const RapToken& word, uint16_t subcode);
uint16_t rap_stmt_fm(const RapToken& word, uint16_t subcode);
uint16_t rap_stmt_dd(const RapToken& word, uint16_t subcode);
uint16_t rap_stmt_df(const RapToken& word, uint16_t subcode);
