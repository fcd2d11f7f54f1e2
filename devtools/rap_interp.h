// rap_interp: the script interpreter: the play command, the statement loop
// and its keyword table, the stack of script files, the scopes with their
// variables and macros, and the error report every script error goes to.
//
// Playing a journal and running a hand-written script are one operation: the
// statements are read from a script file through rap_token.h and executed one
// by one (rap_run_statement). A scope is a place in a script file and a range
// of the variable and macro arrays; the main script takes the first scope
// above the base, and USE files, macro calls and loops push further ones, at
// most RAP_MAX_SCOPES in all. Script errors are written to the report,
// "rap_err.txt" beside the main script unless the program names another path,
// with the line they arose on and the variables in view; those of severity 2
// abort the play with RAP_E_ABORT, which the play command swallows. The
// report is made anew at each play and replaces whatever bore its name (a
// link is never written through). A play also stops with a script error when
// it passes its step limit or its time limit, so a script that never ends
// cannot hold the program, and when a variable's value grows past
// RAP_VALUE_MAX or all its variables past its memory limit, so that a script
// cannot take the machine's memory; a token longer than a memory block holds
// is a script error at its start. Windows, controls and
// objects are named in scripts by checked ids that the player hands out,
// never by raw handles: a stale or unknown id is a script error. Start with
// rap_play_script and rap_run_statement; the statements are in rap_stmt.cpp
// (control flow, variables, texts, windows and menus), rap_replay.cpp
// (recorded events), rap_hooks.cpp (dialog, editor and mouse lines) and
// rap_bd.cpp (database statements).
#pragma once

#include <cstdint>
#include <string>

#include "devtools/rap_token.h"
#include "foundation/err.h"
#include "foundation/file.h"
#include "platform/types.h"
#include "windowing/rap.h"

// Error codes: RAP_E_ABORT (windowing/rap.h), a script error of severity 2 ended the play.

// Severities of script errors.
constexpr uint16_t RAP_SEVERITY_NOTE = 0;   // written; the script goes on
constexpr uint16_t RAP_SEVERITY_ABORT = 2;  // written; the play ends

// Limits.
constexpr uint16_t RAP_MAX_SCOPES = 10;       // the base and nine above it
constexpr uint16_t RAP_FILE_NAME_MAX = 30;    // characters of a script file's name part
constexpr uint32_t RAP_DEFAULT_STEP_LIMIT = 10000000;  // statements of one play (0: none)
constexpr uint32_t RAP_DEFAULT_TIME_LIMIT = 0;         // seconds of one play (0: none)
// Bytes of one variable's value, and of all the variables of a play (their
// names and values) unless the program sets another limit (0: none).
constexpr uint32_t RAP_VALUE_MAX = 1u << 20;
constexpr uint32_t RAP_DEFAULT_MEMORY_LIMIT = 64u << 20;
constexpr int RAP_MESSAGE_MAX = 240;

// Files.
constexpr const char* RAP_REPORT_NAME = "rap_err.txt";

// The messages of the report (type-2000 list; "%0" is the message's text argument).
constexpr uint16_t RAP_LIST_MESSAGES = 26000;
enum RapMessage : uint16_t {
  RAP_MSG_EXPECTED = 0,          // "Attendais '%0'"
  RAP_MSG_UNEXPECTED,            // "N'attendais pas '%0', saute par-dessus"
  RAP_MSG_NO_VARIABLE,           // "Variable introuvable '%0'"
  RAP_MSG_BAD_WINDOW,            // "Fenetre invalide '%0'"
  RAP_MSG_TOO_MANY_SCOPES,       // "Nombre maximum de scope atteint."
  RAP_MSG_NAME_TOO_LONG,         // "Nom de fichier trop long '%0'"
  RAP_MSG_CANNOT_OPEN,           // "Incapable d'ouvrir '%0'"
  RAP_MSG_CANNOT_REOPEN,         // "Incapable de rouvrir '%0'"
  RAP_MSG_CANNOT_CREATE,         // "Impossible de créer la variable %0 dans ce scope"
  RAP_MSG_MACRO_EXISTS,          // "Une macro du même nom existe déjà '%0'"
  RAP_MSG_NO_WINDOW,             // "Fenetre introuvable."
  RAP_MSG_NO_ITEM,               // "Item introuvable '%0'"
  RAP_MSG_NO_MENU,               // "Menu introuvable '%0'"
  RAP_MSG_BAD_BD_OPERAND,        // "Invalide dans un prog BD. (%0)"
  RAP_MSG_TOO_MANY_PARAMETERS,   // "RP_BD_MAX trop petit."
  RAP_MSG_NO_CLASS,              // "Composante introuvable (%0)."
  RAP_MSG_NO_RECORD,             // "Record introuvable."
  RAP_MSG_NO_BASE,               // "Base de données introuvable (%0)."
  RAP_MSG_BAD_NUMBER,            // "Nombre invalide '%0'"
  RAP_MSG_STEP_LIMIT,            // "Limite de %0 instructions atteinte."
  RAP_MSG_TIME_LIMIT,            // "Limite de %0 secondes atteinte."
  RAP_MSG_BAD_OBJECT,            // "Objet invalide '%0'"
  RAP_MSG_WHERE,                 // "Fichier '%0', ligne %1."
  RAP_MSG_DUMP_BEGIN,            // "Dump debut"
  RAP_MSG_DUMP_END,              // "Dump fin"
  RAP_MSG_VARS_BEGIN,            // "Var Debut"
  RAP_MSG_VARS_END,              // "Var Fin"
  RAP_MSG_TOKEN_TOO_LONG,        // "Mot trop long (%0 caractères au plus)"
  RAP_MSG_VALUE_TOO_LONG,        // "Valeur trop longue pour '%0'"
  RAP_MSG_MEMORY_LIMIT,          // "Limite de %0 octets de mémoire atteinte."
  RAP_MSG_COUNT
};

// Playing.
// The play command: asks for the script in the Open File dialog and plays
// it; a script error ends it quietly (its message is in the report); other
// errors go on to the caller. Nothing while recording or playing.
void rap_play(uint16_t timing);
// Plays one script: 0 when it ran to its end, RAP_E_ABORT when a script
// error ended it; raises the program's own errors after tidying. Takes the
// reference. Nothing (answers 0) while recording or playing.
ErrCode rap_play_script(FileRef script, uint16_t timing);
// The limits of the next plays (0: none); a script's LIMIT statement changes
// them for its own play.
void rap_set_limits(uint32_t steps, uint32_t seconds);
void rap_limit_play(uint32_t steps, uint32_t seconds);  // the current play's, counted from now (LIMIT)
void rap_set_memory_limit(uint32_t bytes);  // of the next plays' variables (0: none)
// Where the next plays write their report: a path, or empty for
// RAP_REPORT_NAME beside the main script. And the full path of the report
// the last play wrote (empty before the first).
void rap_set_report_path(const std::string& path);
const std::string& rap_last_report();
// The program's script switch: plays the script at path once the program
// first waits for input (its start-up done), then ends the run. The result
// of that play: RAP_START_PASSED, RAP_START_ABORTED (a script error, in the
// report) or RAP_START_FAILED (the program raised an error during it).
constexpr int RAP_START_PASSED = 0, RAP_START_ABORTED = 1, RAP_START_FAILED = 2;
void rap_play_at_start(const char* path);
int rap_start_result();

// The statement loop.
// Runs a script file (a name in the main script's folder; null: the main
// script) in a new scope until a statement answers 0; 1 when it was opened.
uint16_t rap_run_file(const char* name);
uint16_t rap_run_statement();      // the statement's answer; 0 ends the current run
void rap_play_pending_statements_impl();  // the window layer's hook (rap_replay.cpp)

// Reading operands (each reads the next token of the current script).
// 1 when the token is the word (case ignored); otherwise the token is put back.
uint16_t rap_expect_word(const char* word);
// 0 when the token is the word; otherwise writes "Attendais" (severity 0),
// puts the token back and answers 1.
uint16_t rap_require_word(const char* word);
// Numbers of the journal's formats; a token that is not one is a script
// error naming it (severity 2).
int16_t rap_read_hd();
uint16_t rap_read_hu();
int32_t rap_read_ld();
uint32_t rap_read_lu();
// A window named by a checked id that FF or the player handed out; an
// unknown or destroyed one is a script error (severity 2).
pl::HWND rap_read_window();
// The checked id of a window, for a variable; and the window of an id (0 when
// the id names none or its window is gone).
std::string rap_window_id(pl::HWND window);
pl::HWND rap_window_of_id(const char* id);
void rap_forget_bound_window(pl::HWND window);  // a window destroyed during playback
// The number a token holds (its whole text, 32 bits); else a script error (severity 2).
int32_t rap_number_of(const RapToken& token);
// The next token (with substitution); false at the end of the script.
bool rap_next_token(RapToken* token);

// Scopes, variables and macros. A scope is a script file's, a macro's or a
// loop's turn (a loop's sharing its parent's variables).
constexpr uint16_t RAP_SCOPE_FILE = 0, RAP_SCOPE_MACRO = 1, RAP_SCOPE_LOOP = 2, RAP_SCOPE_BD_LOOP = 3;
uint16_t rap_scope_push_file(uint16_t file, long position, uint16_t share);
void rap_scope_pop();
// A loop's turn: a sharing scope on the current file at the current position;
// popping one where the current scope is not a turn of that kind is a
// script error naming the word (severity 2).
void rap_loop_push(uint16_t kind);
void rap_loop_pop(uint16_t kind, const RapToken& word);
bool rap_var_find(const char* name, std::string* value);  // among all, most recent first
void rap_var_assign(const char* name, const std::string& value);
// Skips tokens to the closing word that matches (opening words nest); the
// alternative word (or null) at depth 0 also ends the skip.
void rap_skip_block(const char* opening, const char* closing, const char* alternative);

// The error report.
void rap_error(uint16_t severity, RapMessage message, const char* argument);
void rap_report_print(const char* text);  // writes and flushes
void rap_write_dump();                     // the current lines and the variables in view
FileRef rap_main_script();                 // the script the play began with
FILE* rap_current_stream();                // the current scope's stream, null at the base
