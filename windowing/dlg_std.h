// dlg_std: puts the standard dialogs, the custom controls and the list drag
// into the places the lower layers call them through.
//
// The file layer shows its messages through file_alert_hook, the text
// streams choose their files through strm_open_dialog_hook and
// strm_save_dialog_hook, the list procedure starts its drag through
// dlg_list_drag_hook, and the class table takes the procedures of the custom
// controls. dlg_std_init runs with the window manager's start (win_ui_init);
// dlg_std_install_class_procs before the classes are registered
// (win_install_class_procs).
#pragma once

void dlg_std_init();
void dlg_std_install_class_procs();
