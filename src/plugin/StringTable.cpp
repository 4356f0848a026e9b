/*
 * Holds the effect's strings in id order, which the lookup needs because it indexes the table
 * directly.
 */
#include "plugin/StringTable.h"

#include "plugin/PluginInfo.h"

const TableString g_strs[StrID_NUMTYPES] = {
    {StrID_NONE, ""},
    {StrID_Name, "Dotweaver"},
    {StrID_Description, "Shape-based halftone generator with size, offset, and rotation controls."},
};

const A_char *GetStringPtr(int strNum) { return g_strs[strNum].str; }
