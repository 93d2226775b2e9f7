// The material map: the engine's extended materials by name. Scripts define them through
// _Gfx.MaterialExCreate and remove them through _Gfx.MaterialExDestroy; a scene material whose name
// begins with a key takes that extended material as its override when the scene is built.
//
// Every stored material owns its effect binding. The records stay at one address while their entry
// lives, so scenes, queue entries and scripts may keep pointers to them. A removed entry's record is
// retired rather than destroyed: its binding is deleted and its fields cleared, and it stays readable
// (and is never drawn as an override) until the program ends, because those holders are not known to
// the map.
//
// Main thread only.
#pragma once
#include "gfx/gs_scene.h"

// The stored material of the first key (in the map's index order) that begins the name, byte for byte
// and with case; none (logged) when no key does or the name is empty.
CMeshMaterial* MatMapFindInName(const TCString& name);
// The stored material under exactly that key (without regard to case); none when absent.
CMeshMaterial* MatMapFind(const char* name);
// Stores the material's fields under the name: an existing entry keeps its record (and its name) and
// takes the fields, its old binding deleted; a new name gets a copy. The map owns the material's
// binding from then on. The stored material; none when the map refused it.
CMeshMaterial* MatMapSet(const char* name, const CMeshMaterial& material);
// True when an entry was removed (its record retired, see above).
bool MatMapRemove(const char* name);
// Whether a pointer is a record of the map, live or retired.
bool MatMapOwns(const CMeshMaterial* material);
// Entries live now.
int MatMapCount();
// The entry at position i of the map's index, in the order the prefix lookup's "first key" follows
// (none, or "", outside 0..count-1).
CMeshMaterial* MatMapAt(int i);
const char* MatMapKeyAt(int i);
// Deletes every binding, drops the entries and frees the retired records (program end and tests).
void MatMapClear();
