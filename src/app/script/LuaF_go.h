// The script libraries of game objects: _GO (module "GO": create objects from description tables,
// read and set their positions, velocities, volumes and matrices) and _GoL (module "GoL": the frame
// move of all objects, removal, the box around a group, the collision checks).
#pragma once

struct lua_State;

void luaF_GO_Open(lua_State* L);
void luaF_GoL_Open(lua_State* L);
