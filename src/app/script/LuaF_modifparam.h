// Reading animator parameter records (gfx/g_modificatorParam.h) from script sub-tables: the
// positional key rules, the value pairs of each type, and the game objects' position, rotation,
// scale and colour records. The records themselves (modes, draws, starting animators) are the render
// layer's plain data; only this file knows the tables scripts write them in.
//
// Main thread only.
#pragma once
#include "gfx/g_modificatorParam.h"

struct lua_State;

// Reads the sub-table at the stack index into the record (its keys tested letter by letter; others
// skipped); the stack is left as found. A value that is not a table reads as an empty sub-table.
// The caller runs Finish.
template <class T>
void SCR_UD_ReadModifParam(lua_State* L, int index, G_CModificatorParam<T>* record);

extern template void SCR_UD_ReadModifParam(lua_State*, int, G_CModificatorParam<int>*);
extern template void SCR_UD_ReadModifParam(lua_State*, int, G_CModificatorParam<DWORD>*);
extern template void SCR_UD_ReadModifParam(lua_State*, int, G_CModificatorParam<float>*);
extern template void SCR_UD_ReadModifParam(lua_State*, int, G_CModificatorParam<D3DXVECTOR3>*);
extern template void SCR_UD_ReadModifParam(lua_State*, int, G_CModificatorParam<D3DXCOLOR>*);

// The position, rotation or scale record by the eleventh letter of the key ('p', 'r', 's'): cleared,
// read from the sub-table at the index (rotations in degrees become radians; scale starts at 1) and
// finished. False for any other key, and for a key shorter than eleven letters.
bool ReadPrsModifParam(const char* key, lua_State* L, int index, G_CModificatorParam<D3DXVECTOR3>* position,
                       G_CModificatorParam<D3DXVECTOR3>* rotation, G_CModificatorParam<D3DXVECTOR3>* scale);
// The colour record: cleared; read and finished when the key equals `wanted`.
bool ReadColorModifParam(const char* key, const char* wanted, lua_State* L, int index,
                         G_CModificatorParam<D3DXCOLOR>* record);
