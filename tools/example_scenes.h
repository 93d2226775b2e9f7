// The scene files of the example games, as the project's BMF writer makes them. The tool
// make_example_scenes writes them into examples/; the tests check that the shipped files are these.
#pragma once
#include <string>
#include <vector>

namespace example_scenes {

struct File {
  std::string path;  // under examples/
  std::string bytes;
};

// examples/demo/common/demo_scene.bmf: a turning cube "Cube_main" with a textured material, a note
// track, a camera looking at it and a point light.
std::string DemoScene();
// examples/demo/common/demo_curves.bmf: curves for _Sys.InterpLoad ("f1_height", "f3_path",
// "col_fade", "mat_spin").
std::string DemoCurves();
// examples/demo/common/demo_abecadlo.bmf: a letter scene for the mesh font, one flat block letter
// per character of kDemoAlphabet, side by side along x.
std::string DemoLetters();
extern const char kDemoAlphabet[];
// examples/first_game/level.bmf and ball.bmf.
std::string LevelScene();
std::string BallScene();

// Every file above with its place.
std::vector<File> All();

}  // namespace example_scenes
