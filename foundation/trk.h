// trk: the resource tracker, which releases what a failed long operation held.
//
// A long operation (the repository update, the object dump) opens a scope with
// trk_begin, acquires memory blocks, paged arrays, table locks, windows, files
// and text streams through the wrappers below, which register them in the
// current scope, and releases them through wrappers that unregister them. At
// its normal end it calls trk_end (what is still registered stays as it is);
// when an error reaches its frame it calls trk_abort, which releases
// everything still registered, each exactly once: streams first, then blocks,
// table locks, arrays, windows and files, so that what uses a resource goes
// before the resource. Scopes nest; the current one is the innermost. Every
// registration is found again by a value that does not change while it is
// registered (a handle, an address, a stream's id). Outside any scope the
// wrappers do their work and register nothing. The pattern:
//
//   trk_begin(0, nullptr);
//   ErrCode code = err_catch([&] { ...acquire and release through trk_...; });
//   if (code) { trk_abort(); err_raise(code); }
//   trk_end();
#pragma once

#include <cstdint>

#include "foundation/arr.h"
#include "foundation/file.h"
#include "foundation/mm.h"
#include "foundation/strm.h"
#include "platform/types.h"

using TrkCallback = void (*)(uint32_t arg);

// The module (entry 14 of the module table): the stack of scopes.
void trk_module_init();
void trk_module_term();  // destroys the lists of every scope left (releasing nothing), then the stack

// Scopes.
void trk_begin(uint32_t arg, TrkCallback callback);  // a new current scope; callback runs at its abort
void trk_end();       // pops the current scope; what it holds stays, unregistered; nothing when none
uint16_t trk_abort();  // pops it, runs its callback, releases what it holds: 1 when every
                       // release succeeded, else 0 (the errors are not raised); 1 when none

// Memory blocks.
void trk_alloc(MmHandle* out, uint32_t size);  // mm_alloc in space 1, registered
void trk_add_block(MmHandle h);
void trk_release(MmHandle h);                   // mm_release without force, unregistered
void trk_forget_block(MmHandle h);              // unregistered only

// Paged arrays.
void trk_array_create(MmHandle* out, uint32_t count, uint16_t element_size);  // 16,384 bytes a page, growth 4
void trk_array_create_ex(MmHandle* out, uint32_t count, uint16_t element_size, uint16_t per_page,
                         uint16_t growth);
void trk_add_array(MmHandle array);
void trk_array_destroy(MmHandle array);
void trk_forget_array(MmHandle array);

// Table locks.
ArrTable* trk_table_lock(MmHandle array);
void trk_table_unlock(ArrTable* table);
void trk_forget_table(ArrTable* table);

// Windows.
void trk_add_window(pl::HWND window);
void trk_close_window(pl::HWND window);  // closes it through trk_close_window_hook, unregistered

// Files: an abort frees the reference (closing its file).
void trk_add_file(FileRef file);
void trk_release_file(FileRef file);  // file_free, unregistered
void trk_forget_file(FileRef file);

// Text streams. An abort closes a registered stream without handing anything
// over, so that the stream frees all it owns.
uint16_t trk_stream_open(StrmStream& s, uint16_t kind, uint16_t mode, const StrmData& data,
                         const char* name);  // strm_open; registered when it answers STRM_OK
uint16_t trk_stream_close(StrmStream& s, StrmHandover* out);  // unregistered, then closed

// Closing a window, set by the window manager at its start (win_close); the
// default does nothing, as there are no windows without it.
extern void (*trk_close_window_hook)(pl::HWND window);
