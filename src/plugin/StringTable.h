// The effect's string table: its name and description by id.
#pragma once

#include "hostapi/HostApi.h"

enum { StrID_NONE = 0, StrID_Name = 1, StrID_Description = 2, StrID_NUMTYPES };

typedef struct {
    unsigned long index;
    A_char str[256];
} TableString;

extern const TableString g_strs[StrID_NUMTYPES];

// The id is the index into the table (ids 0, 1 and 2 only).
const A_char *GetStringPtr(int strNum);
