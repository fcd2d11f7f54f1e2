// diag_print: printing a model window's diagram. The printing layer's page
// loop (graphics/prn.h) asks the editor for the view's stored printer and
// page, its pages across and down and its objects in drawing order; each is
// drawn by its class handler on the printer's port, the view measuring on
// that port at 1:1 while the pages print and getting its own port and zoom
// back after. The Print and Page Setup commands of a model window run here.
// This file keeps apart from rg.h: the printing layer's draw record and the
// editor's share a name. Start with diag_install_print_services.
#pragma once

#include <cstdint>

struct MdocView;

constexpr uint16_t DIAG_CMD_PAGE_SETUP = 524, DIAG_CMD_PRINT = 525;

// Fills the printing layer's services for model windows (once, at binding).
void diag_install_print_services();
// Page Setup and Print of the view; 0 for any other command.
int16_t diag_print_command(MdocView* view, uint16_t id);
