// The event table: constant data that the recorder and the player walk to
// write and read every event's parameters. The parameter lists lie one behind
// the other in code order; each descriptor finds its list on first use by
// adding up the counts before it.

#include <cstddef>

#include "windowing/win.h"

namespace {

// Turns an event code into a descriptor that gives the name, type and byte offset of the event's
// parameters within a WinEvent, so a caller can walk an event without knowing its record.
// win_event_descriptor is the only way in: it checks the code, has link_parameter_lists fill in
// the params pointers on the first valid request, and then indexes g_table by the code. kParams
// and g_table are joined by order and counts alone, so an edit to one usually needs a matching
// edit to the other. The static_asserts tie a sample of the offsets to the struct and fix the
// length of kParams.
constexpr WinParamType U = WIN_PARAM_UINT, UD = WIN_PARAM_UDINT, B = WIN_PARAM_BOOL, C = WIN_PARAM_CHAR,
                       R = WIN_PARAM_RECT, P = WIN_PARAM_POINT, H = WIN_PARAM_WINDOW, L = WIN_PARAM_LONG,
                       PTR = WIN_PARAM_POINTER, T = WIN_PARAM_TEXT, CUR = WIN_PARAM_CURSOR,
                       F = WIN_PARAM_FILES;

// The number in a row is the byte offset inside WinEvent, and parameters start at 2. The offsets
// follow a packed layout without padding: in FM_VALIDCAR the item at 2 takes two bytes, the
// character at 4 takes one, so compte lands on the odd offset 5 and etat on 7. A point takes eight
// bytes, which is why FM_LISTE_DESSINE has its point at 8 and its rect at 16. A row inserted or
// moved here shifts the lists of the events behind it.
constexpr WinEventParam kParams[] = {
    {"params", PTR, 2},                                                          // FM_CREER
    {"action", U, 2},                                                            // FM_ACTION
    {"car", C, 2}, {"compte", U, 3}, {"etat", U, 5},                             // FM_CAR
    {"item", U, 2}, {"car", C, 4}, {"compte", U, 5}, {"etat", U, 7},             // FM_VALIDCAR
    {"item", U, 2}, {"elem", UD, 4}, {"point", P, 8}, {"rect", R, 16},           // FM_LISTE_DESSINE
    {"item", U, 2},                                                              // FM_LISTE_SELECT
    {"item", U, 2},                                                              // FM_LISTE_EXEC
    {"item", U, 2}, {"elem", UD, 4}, {"nb_elem", UD, 8}, {"desktop", B, 12},     // FM_LISTE_DEPL_DEBUT
    {"etat", U, 14}, {"min", UD, 16}, {"max", UD, 20},
    {"item", U, 2}, {"elem", UD, 4}, {"a", UD, 8}, {"hf", H, 12}, {"pt", P, 14}, // FM_LISTE_DEPL_FIN
    {"item", U, 2}, {"point", P, 4}, {"rect", R, 12},                            // FM_ITEM_DESSINE
    {"item", U, 2}, {"elem", U, 4}, {"etat", U, 6},                              // FM_POPUP
    {"taille", P, 2}, {"etat", U, 10},                                           // FM_TAILLE
    {"rect", R, 2},                                                              // FM_DESSINE
    {"etat", U, 2},                                                              // FM_INITMENU
    {"item", U, 2}, {"etat", U, 4},                                              // FM_INITPOPUP
    {"item", U, 2}, {"cmd", U, 4}, {"pos", L, 6},                                // FM_SCROLL
    {"point", P, 2}, {"etat", U, 10},                                            // FM_CLICK
    {"point", P, 2}, {"etat", U, 10},                                            // FM_DOUBLECLICK
    {"cmd", U, 2},                                                               // FM_EDIT
    {"point", P, 2},                                                             // FM_MOUSE_MOVE
    {"item", U, 2}, {"action", U, 4}, {"etat", U, 6}, {"no_curs", U, 8},         // FM_PALETTE
    {"curseur", CUR, 10}, {"info", PTR, 12},
    {"item", U, 2}, {"nb_page", P, 4},                                           // FM_SURFACE
    {"action", U, 2}, {"etat", U, 4},                                            // FM_MENU
    {"msg", U, 2},                                                               // FM_FAMILLE
    {"item", U, 2}, {"string", T, 4},                                            // FM_LISTE_MATCH
    {"item", U, 2}, {"action", U, 4}, {"etat", U, 6}, {"info", PTR, 8},          // FM_DESSIN_ACTION
    {"item", U, 2}, {"elem", UD, 4}, {"a", UD, 8}, {"hf", H, 12}, {"pt", P, 14}, // FM_LISTE_DEPL_VALIDE
    {"fic", F, 2},                                                               // FM_OUVRIR_DOCUMENT
    {"fic", F, 2},                                                               // FM_IMPRIMER_DOCUMENT
    {"item", U, 2}, {"casier", U, 4}, {"rect", R, 6},                            // FM_CASIER_DESSINE
    {"item", U, 2}, {"action", U, 4}, {"casier", U, 6}, {"etat", U, 8},          // FM_CASIER_ACTION
    {"rect", R, 10},
    {"car", C, 2}, {"compte", U, 3}, {"etat", U, 5},                             // FM_CTRL
};

// A row's position must equal its event code, because the lookup indexes by code and does not
// compare the code field. The third value is the number of rows the event owns in kParams; a wrong
// count would give this event a wrong length and the later events wrong lists. The null pointers
// are placeholders until linking.
WinEventDescriptor g_table[WIN_EVENT_COUNT] = {
    {FM_NULL, "FM_NULL", 0, nullptr},
    {FM_CREER, "FM_CREER", 1, nullptr},
    {FM_ACTION, "FM_ACTION", 1, nullptr},
    {FM_FERMER, "FM_FERMER", 0, nullptr},
    {FM_DETRUIRE, "FM_DETRUIRE", 0, nullptr},
    {FM_CAR, "FM_CAR", 3, nullptr},
    {FM_VALIDCAR, "FM_VALIDCAR", 4, nullptr},
    {FM_LISTE_DESSINE, "FM_LISTE_DESSINE", 4, nullptr},
    {FM_LISTE_SELECT, "FM_LISTE_SELECT", 1, nullptr},
    {FM_LISTE_EXEC, "FM_LISTE_EXEC", 1, nullptr},
    {FM_LISTE_DEPL_DEBUT, "FM_LISTE_DEPL_DEBUT", 7, nullptr},
    {FM_LISTE_DEPL_FIN, "FM_LISTE_DEPL_FIN", 5, nullptr},
    {FM_ITEM_DESSINE, "FM_ITEM_DESSINE", 3, nullptr},
    {FM_ACTIVER, "FM_ACTIVER", 0, nullptr},
    {FM_DESACTIVER, "FM_DESACTIVER", 0, nullptr},
    {FM_MONTRER, "FM_MONTRER", 0, nullptr},
    {FM_CACHER, "FM_CACHER", 0, nullptr},
    {FM_POPUP, "FM_POPUP", 3, nullptr},
    {FM_TAILLE, "FM_TAILLE", 2, nullptr},
    {FM_DESSINE, "FM_DESSINE", 1, nullptr},
    {FM_INITMENU, "FM_INITMENU", 1, nullptr},
    {FM_INITPOPUP, "FM_INITPOPUP", 2, nullptr},
    {FM_SCROLL, "FM_SCROLL", 3, nullptr},
    {FM_CLICK, "FM_CLICK", 2, nullptr},
    {FM_DOUBLECLICK, "FM_DOUBLECLICK", 2, nullptr},
    {FM_EDIT, "FM_EDIT", 1, nullptr},
    {FM_MOUSE_MOVE, "FM_MOUSE_MOVE", 1, nullptr},
    {FM_FLUSH_TEXTE, "FM_FLUSH_TEXTE", 0, nullptr},
    {FM_CLICK_TEXTE, "FM_CLICK_TEXTE", 0, nullptr},
    {FM_PALETTE, "FM_PALETTE", 6, nullptr},
    {FM_SURFACE, "FM_SURFACE", 2, nullptr},
    {FM_SETMENU, "FM_SETMENU", 0, nullptr},
    {FM_MENU, "FM_MENU", 2, nullptr},
    {FM_FAMILLE, "FM_FAMILLE", 1, nullptr},
    {FM_LISTE_MATCH, "FM_LISTE_MATCH", 2, nullptr},
    {FM_DESSIN_ACTION, "FM_DESSIN_ACTION", 4, nullptr},
    {FM_DEPLACER, "FM_DEPLACER", 0, nullptr},
    {FM_LISTE_DEPL_VALIDE, "FM_LISTE_DEPL_VALIDE", 5, nullptr},
    {FM_OUVRIR_APPLICATION, "FM_OUVRIR_APPLICATION", 0, nullptr},
    {FM_OUVRIR_DOCUMENT, "FM_OUVRIR_DOCUMENT", 1, nullptr},
    {FM_IMPRIMER_DOCUMENT, "FM_IMPRIMER_DOCUMENT", 1, nullptr},
    {FM_CASIER_DESSINE, "FM_CASIER_DESSINE", 3, nullptr},
    {FM_CASIER_ACTION, "FM_CASIER_ACTION", 5, nullptr},
    {FM_CTRL, "FM_CTRL", 3, nullptr},
};

// Set once the params pointers are filled in; until then an event with parameters still has a null
// list.
bool g_linked = false;

// Runs through the table with one cursor into kParams. FM_NULL has no parameters and leaves the
// cursor at 0, FM_CREER takes row 0, FM_ACTION row 1, the next two events take nothing, and FM_CAR
// takes rows 2 to 4, so FM_VALIDCAR starts at row 5.
void link_parameter_lists() {
  size_t next = 0;
  for (WinEventDescriptor& d : g_table) {
    // An event without parameters gets null rather than the address of the next event's first row.
    d.params = d.count ? &kParams[next] : nullptr;
    next += d.count;
  }
  g_linked = true;
}

// The records keep the offsets of the table.
static_assert(offsetof(WinEvent, car) == 2);
// The one-byte character at 2 puts compte at 3, which holds only while the struct is packed.
static_assert(offsetof(WinEvent, car.compte) == 3 && offsetof(WinEvent, car.etat) == 5);
static_assert(offsetof(WinEvent, validcar.etat) == 7);
static_assert(offsetof(WinEvent, liste_dessine.rect) == 16);
static_assert(offsetof(WinEvent, liste_depl_debut.max) == 20);
static_assert(offsetof(WinEvent, liste_depl.pt) == 14);
static_assert(offsetof(WinEvent, palette.info) == 12);
static_assert(offsetof(WinEvent, casier_action.rect) == 10);
// The counts in g_table add up to the same 83. A new parameter therefore needs its row, the
// event's count and this number changed together; this check sees only the rows, not the counts.
static_assert(sizeof(kParams) / sizeof(kParams[0]) == 83);

}  // namespace

// Returns null for a code outside the table, so callers must test the result before they use it.
// Otherwise the pointer leads into static storage: it stays good for the whole run and is not to
// be freed.
const WinEventDescriptor* win_event_descriptor(uint16_t code) {
  // Tested before linking, so an invalid code neither links the lists nor reads past the table.
  if (code >= WIN_EVENT_COUNT) return nullptr;
  if (!g_linked) link_parameter_lists();
  return &g_table[code];
}
