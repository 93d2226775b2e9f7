-- Game objects of the example game: small copper cubes (the scene's cube mesh, scaled down) that
-- fly over the big cube, bounce off the walls of an invisible box and off each other. They move in
-- _GoL.FrameMove's 0.01 s physics steps; every contact between two of them is counted by the
-- collision function named in the check.

local BOX_X, BOX_Z = 2.6, 1.6
local COUNT = 5
Objects_Hits = 0

-- The collision check's function: called with the two objects' table numbers.
function Objects_Collide(first, second)
  Objects_Hits = Objects_Hits + 1
  return 0
end

-- Every object's frame function: turns its velocity back at the box's walls.
function Objects_Wall(obj, number, dt)
  local x, y, z = _GO.GetPos(obj)
  local vx, vy, vz = _GO.GetVelPhi(obj)
  if (x > BOX_X and vx > 0) or (x < -BOX_X and vx < 0) then vx = -vx end
  if (z > BOX_Z and vz > 0) or (z < -BOX_Z and vz < 0) then vz = -vz end
  _GO.SetVelPhi(obj, vx, vy, vz)
  return 0
end

-- Call once the scene is loaded.
function Objects_Start()
  _GoL.SetCollideCheckFunc({{funct = "Objects_Collide", kind = 1}})
  for i = 1, COUNT do
    -- Placed by the offset of the local matrix; the physics position moves them from there.
    local o = _GO.Create(-2.4 + (i - 1) * 1.2, 1.2 + 0.15 * i, -1.4, {
      o = {type = "scene_mesh", mesh = "demo_scene", sub = "Cube_main", layer = "objects",
           collision = "bsphere", move = "ph"},
      g = {collide = 1, collide_with = 1, object = 1, f = "Objects_Wall"},
      modif_ematrix = {s = {x = 0.18, y = 0.18, z = 0.18}},
    })
    if o then
      local a = i * 1.3
      _GO.SetVelPhiAll(o, 1.5 * math.cos(a * 2), 0, 1.2 * math.sin(a * 3))
    end
  end
end

-- Moves the objects by this turn's frame time.
function Objects_Turn()
  _GoL.FrameMove(1)
end
