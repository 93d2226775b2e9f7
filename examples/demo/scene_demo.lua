-- The example game's 3D scene: a turning copper cube with a camera and a point light, read from the
-- BMF file common\demo_scene.bmf (written by the project's tools/make_example_scenes; its texture
-- common\demo_copper.bmp by tests/gfx/demo_scene_test.cpp).
--
-- Where the card has shaders the cube's material "copper" is restyled by the extended material of
-- the same name, which draws it through the lit, textured effect common\demo.fx; where the card
-- also renders to floating-point targets the scene goes through the HDR chain (the effect's
-- highlight glows). Elsewhere the cube keeps its own material and texture.

-- The scene is a resource of the game (declared in Resources_Declare, resources.lua).

SceneDemo_hdr = false

-- Before the device is made: a graphics quality of 0 is the settings file's default (nobody chose
-- it), so the demo asks for 2, which loads effects and lets the device reset build the HDR chain.
-- A quality that was chosen stays.
function SceneDemo_ChooseDetail()
  _Gfx.GetGfxDetail()
  if uc_gfx_detail.quality == 0 then
    uc_gfx_detail.quality = 2
    _Gfx.SetGfxDetail(uc_gfx_detail)
  end
end

-- Once the device exists: a card without vertex and pixel shaders of model 2 runs at quality 1.
-- HDR is switched on when the quality asks for it and the card renders to floating-point targets.
function SceneDemo_CheckDetail()
  _Gfx.GetMaxGfxDetail()
  _Gfx.GetGfxDetail()
  if uc_gfx_detail.quality >= 2 and (uc_gfx_caps.shader_pixel < 2 or uc_gfx_caps.shader_vertex < 2) then
    uc_gfx_detail.quality = 1
    _Gfx.SetGfxDetail(uc_gfx_detail)
  end
  SceneDemo_hdr = uc_gfx_detail.quality >= 2 and uc_gfx_caps.hdr_support == 1 and uc_gfx_caps.hdr_cubemap == 1
end

-- After the effect is loaded and before the scene is: scenes take the extended materials whose names
-- begin their materials' names when they are built. An effect that did not load lowered the quality.
function SceneDemo_Materials()
  _Gfx.GetGfxDetail()
  if uc_gfx_detail.quality >= 2 then
    _Gfx.MaterialExCreate({name = "copper", effect = "demo_fx", effect_tech = "Lit"})
  else
    SceneDemo_hdr = false
  end
end

-- Once everything is loaded: the HDR steps of the render queue run from now on.
function SceneDemo_Start()
  if SceneDemo_hdr then _Gfx.HdrApply(1) else _Gfx.HdrApply(0) end
end

-- The render order's layers: after the scene and the game objects, a layer that ends the HDR scene
-- and composes it onto the back buffer, so that what comes later is drawn over the final image. The
-- composition leaves its copy of the image on texture stage 0: the layer empties the stages.
function SceneDemo_Layers(layers)
  table.insert(layers, {name = "scene_hdr"})
  return layers
end

-- The scene is lit: state steps of the layer, so they go before the layer's first visible entry.
-- With HDR the scene is drawn into the floating-point target, cleared to the background colour.
function SceneDemo_States(background)
  _Gfx.AddStateBlock("+lights")
  if SceneDemo_hdr then
    _Gfx.AddSceneBegin(1)
    _Gfx.AddClearScreen(1, background, 1, 1.0, 0, 0)
  end
end

-- Draws the scene in the active layer this turn: its camera sets the view, its light joins the
-- target's lights, and its time advances by the frame time. The active layer stays the same.
function SceneDemo_Turn()
  _Gfx.AddObjScene("demo_scene")
  _Gfx.LayerSetActive("scene_hdr")
  _Gfx.LayerClear()
  if SceneDemo_hdr then
    _Gfx.AddSceneEnd(1)
    _Gfx.AddSceneEnd(0)
    _Gfx.AddSceneHdrToSurf()
    _Gfx.AddTexturesNull()
    _Gfx.AddSceneBegin(0)
  end
  _Gfx.LayerSetActive("scene")
end
