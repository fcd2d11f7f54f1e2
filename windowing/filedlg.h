// filedlg: the program's own file choosers: the Open File dialog (DIALOG 80),
// which accepts files of one or several extensions, and the Save As dialog
// (DIALOG 81), with a proposed name and a default extension.
//
// Both browse folders by changing the process's current directory, list the
// subfolders (with "..") and the files that match the pattern, and answer a
// FileRef for the chosen path. Names and paths are the host's: folders are
// separated by "/", there are no drive letters, and a name is checked against
// what the host accepts, never folded to upper case or to eight and three
// characters. Patterns match without regard to the case of ASCII letters, so
// "*.DQM" lists "model.dqm". A name typed without a dot gets the default
// extension; a trailing dot means "no extension" and is dropped. The recorder
// is off while a dialog runs; during playback the recorded choice is answered
// and nothing is shown. Start with dlg_file_run.
#pragma once

#include <cstdint>

#include "foundation/file.h"
#include "platform/types.h"
#include "windowing/win.h"

// Templates, controls and messages.
constexpr uint16_t DLG_FILE_OPEN_TEMPLATE = 80;
constexpr uint16_t DLG_FILE_SAVE_TEMPLATE = 81;
constexpr uint16_t DLG_FILE_NAME = 3;       // edit: the name typed
constexpr uint16_t DLG_FILE_DIRECTORY = 4;  // static: the current folder
constexpr uint16_t DLG_FILE_FOLDERS = 5;    // list: the subfolders
constexpr uint16_t DLG_FILE_FILES = 6;      // list: the files matching the pattern
constexpr uint16_t DLG_STRING_BAD_NAME = 80;  // "%s is not a valid filename."
constexpr uint16_t DLG_STRING_REPLACE = 82;   // "Replace existing %s?"

// Modes and answers.
constexpr uint16_t DLG_FILE_MODE_OPEN = 0, DLG_FILE_MODE_SAVE = 1;
constexpr uint16_t DLG_FILE_OK = 1, DLG_FILE_CANCELLED = 2;
// dlg_file_parse.
constexpr uint16_t DLG_FILE_ACCEPTED = 0, DLG_FILE_BAD_NAME = 80, DLG_FILE_NO_FOLDER = 86;
// dlg_file_check.
constexpr uint16_t DLG_FILE_REFUSED = 0, DLG_FILE_USABLE = 1, DLG_FILE_EXISTS = 2;

// Sizes of the dialog state's texts, with their NUL.
constexpr uint16_t DLG_FILE_CAPTION = 241;
constexpr uint16_t DLG_FILE_EXTENSION = 5;      // a dot, three characters
constexpr uint16_t DLG_FILE_TYPED = FILE_PATH_MAX;  // the buffer the edit's text is read into

// One dialog run's state, in its own memory block, zero-filled.
struct FileDlgState {
  char caption[DLG_FILE_CAPTION];       // replaces the dialog's caption when not empty
  char default_name[FILE_NAME_MAX];     // Save As: the proposed name
  char pattern[FILE_NAME_MAX];          // "*." and the filter, or the wildcard name typed
  char directory[FILE_PATH_MAX];        // the current folder, refreshed while browsing
  char chosen[FILE_NAME_MAX];           // the accepted name
  char extension[DLG_FILE_EXTENSION];   // a dot and the filter
  uint16_t mode;                        // DLG_FILE_MODE_*
  uint16_t result;                      // DLG_FILE_OK or DLG_FILE_CANCELLED
};

// The dialogs: 1 with *out, 0 when cancelled. The extension filter is the
// common beginning of the extensions and "*" where they first differ ("*"
// for none). Memory errors; file errors are shown, never raised.
uint16_t dlg_open_file(FileRef* out, const char* caption, uint16_t count, const FileType* extensions);
uint16_t dlg_save_file(FileRef* out, const char* caption, const char* default_name, FileType extension);
void dlg_file_filter(char* out, uint16_t size, uint16_t count, const char* const* extensions);
uint16_t dlg_file_run(FileRef* out, uint16_t mode, const char* caption, const char* default_name,
                      const char* filter);
int16_t dlg_file_handler(pl::HWND dialog, WinEvent* event);

// The steps, for the handler and for tests.
// Refills both lists for pattern in the current folder.
void dlg_file_fill_lists(pl::HWND dialog, uint16_t folders, uint16_t files, const char* pattern);
// Splits the typed text into a folder, made current, and a name (into name,
// FILE_NAME_MAX bytes): DLG_FILE_ACCEPTED (the name may be empty: a folder
// was entered), DLG_FILE_BAD_NAME, or DLG_FILE_NO_FOLDER when the current
// folder cannot be read.
uint16_t dlg_file_parse(char* name, const char* typed);
bool dlg_file_name_valid(const char* name);         // a name the host can hold in a folder
bool dlg_file_pattern_match(const char* pattern, const char* name);  // "*" and "?", ASCII case ignored
uint16_t dlg_file_message(const char* name, uint16_t string_id);    // the alert's answer
uint16_t dlg_file_check(const char* directory, const char* name, uint16_t mode);
// Makes a folder (a program text) current, as browsing does, so that the
// next dialog opens in it; false when it cannot be entered.
bool dlg_file_enter_folder(const char* folder);
