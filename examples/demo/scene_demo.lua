-- The example game's 3D scene: a turning copper cube with a camera and a point light, read from the
-- BMF file common\demo_scene.bmf (written by the project's tests/gfx/demo_scene_test.cpp).

-- The scene is a resource of the game (declared in Resources_Declare, resources.lua).

-- The scene is lit: a state step of the layer, so it goes before the layer's first visible entry.
function SceneDemo_States()
  _Gfx.AddStateBlock("+lights")
end

-- Draws the scene in the active layer this turn: its camera sets the view, its light joins the
-- target's lights, and its time advances by the frame time.
function SceneDemo_Turn()
  _Gfx.AddObjScene("demo_scene")
end
