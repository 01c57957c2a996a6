// The module-arrow check on small trees: what it accepts and, for each way of
// breaking an arrow, the one error it reports.
import { afterEach, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { checkTree } from './check-module-arrows.mjs';

let roots = [];
afterEach(() => {
  for (const root of roots) rmSync(root, { recursive: true, force: true });
  roots = [];
});

// Writes { 'relative/path': 'text' } into a new temporary root.
function tree(files) {
  const root = mkdtempSync(path.join(tmpdir(), 'tavro-arrows-'));
  roots.push(root);
  for (const [file, text] of Object.entries(files)) {
    mkdirSync(path.dirname(path.join(root, file)), { recursive: true });
    writeFileSync(path.join(root, file), text);
  }
  return root;
}

const include = (header) => `#pragma once\n\n#include "${header}"\n`;

// A tree whose every arrow is allowed; the cases below add one file to it.
const base = {
  'engine/CMakeLists.txt': 'add_subdirectory(core)\n',
  'engine/core/CMakeLists.txt': 'tavro_module(core)\n',
  'engine/core/include/tavro/core/ids.h': '#pragma once\n#include <cstdint>\n',
  'engine/history/CMakeLists.txt': '# history may use core\ntavro_module(history DEPS tavro_core)\n',
  'engine/history/src/history.cpp': include('tavro/core/ids.h'),
  'engine/app/CMakeLists.txt': 'tavro_module(app\n  DEPS tavro_history\n       tavro_core)\n',
  'engine/app/src/app.cpp': include('tavro/history/history.h') + '#include <tavro/core/ids.h>\n',
  'engine/api/CMakeLists.txt':
    'tavro_module(api DEPS tavro_app)\nadd_executable(tavro_api_fuzz fuzz/f.cpp)\n' +
    'target_link_libraries(tavro_api_fuzz PRIVATE tavro_api)\n',
  'engine/api/src/engine.cpp': include('tavro/app/app.h') + '#include "local_only.h"\n',
  'engine/wasm/src/bindings.cpp': include('tavro/api/engine.h') + include('tavro/core/ids.h'),
  'engine/wasm/CMakeLists.txt': 'target_link_libraries(tavro_wasm PRIVATE tavro_api)\n',
  'engine/bench/spatial_bench.cpp': include('tavro/core/spatial_index.h') + include('tavro/api/engine.h'),
  'host/src/host.cpp': include('tavro/host/host.h') + '// #include "tavro/core/ids.h" (a comment)\n',
  'host/CMakeLists.txt': 'target_link_libraries(tavro_desktop_lib PUBLIC PkgConfig::GTK)\n',
  'cli/src/session.cpp': include('tavro/api/engine.h') + '#include "options.h"\n',
  'cli/CMakeLists.txt': 'target_link_libraries(tavro_cli_lib PUBLIC tavro_api PRIVATE PkgConfig::PNG)\n',
};

describe('module arrows', () => {
  test('a tree of allowed arrows passes, with absent modules and notes in comments', () => {
    const { errors, stats } = checkTree(tree(base));
    assert.deepEqual(errors, []);
    assert.equal(stats.modules, 6);
    assert.ok(stats.includes >= 9, `only ${stats.includes} includes seen`);
  });

  test('an empty checkout passes', () => {
    assert.deepEqual(checkTree(tree({ 'README.md': '' })).errors, []);
  });

  const cases = [
    [
      'a module includes one it may not use',
      { 'engine/core/src/node.cpp': '#include <vector>\n\n#include "tavro/history/op.h"\n' },
      'engine/core/src/node.cpp:3: core -> history: not an allowed arrow (#include "tavro/history/op.h")',
    ],
    [
      'the arrow is checked in public headers',
      { 'engine/history/include/tavro/history/op.h': include('tavro/serialization/codec.h') },
      'engine/history/include/tavro/history/op.h:3: history -> serialization: not an allowed arrow',
    ],
    [
      'and in tests',
      { 'engine/renderer/tests/scene_test.cpp': include('tavro/app/tools.h') },
      'engine/renderer/tests/scene_test.cpp:3: renderer -> app: not an allowed arrow',
    ],
    [
      'and in fuzz targets, with angle brackets',
      { 'engine/serialization/fuzz/open_fuzz.cpp': '#include <tavro/api/engine.h>\n' },
      'engine/serialization/fuzz/open_fuzz.cpp:1: serialization -> api: not an allowed arrow (#include <tavro/api/engine.h>)',
    ],
    [
      'benchmarks do not reach into the embind layer',
      { 'engine/bench/tool_bench.cpp': include('tavro/wasm/bindings.h') },
      'engine/bench/tool_bench.cpp:3: bench -> wasm: not an allowed arrow',
    ],
    [
      'the embind layer uses api and core only',
      { 'engine/wasm/src/extra.cpp': include('tavro/renderer/frame.h') },
      'engine/wasm/src/extra.cpp:3: wasm -> renderer: not an allowed arrow',
    ],
    [
      'the vector module uses geometry and core only',
      { 'engine/vector/src/boolean.cpp': include('tavro/geometry/outline.h') + include('tavro/text/layout.h') },
      'engine/vector/src/boolean.cpp:6: vector -> text: not an allowed arrow',
    ],
    [
      'a header of a module the table does not know',
      { 'engine/app/src/layout.cpp': include('tavro/layout/solver.h') },
      'engine/app/src/layout.cpp:3: app -> layout: "layout" is not an engine module of the table',
    ],
    [
      'a relative include that climbs into another module',
      { 'engine/renderer/src/scene.cpp': include('../../app/src/command_support.h') },
      'engine/renderer/src/scene.cpp:3: renderer -> app: not an allowed arrow (#include "../../app/src/command_support.h")',
    ],
    [
      'the host includes an engine header',
      { 'host/src/preview.cpp': include('tavro/api/engine.h') },
      'host/src/preview.cpp:3: host -> api: the host uses no engine header',
    ],
    [
      'a module folder missing from the table',
      { 'engine/layout/src/solver.cpp': include('tavro/core/ids.h') },
      'engine/layout: a module folder that the table does not know',
    ],
    [
      'tavro_module lists a module it may not use',
      { 'engine/renderer/CMakeLists.txt': 'tavro_module(renderer\n  DEPS tavro_core\n       tavro_api)\n' },
      'engine/renderer/CMakeLists.txt:3: renderer -> api: not an allowed arrow (tavro_api)',
    ],
    [
      'tavro_module is named after another folder',
      { 'engine/geometry/CMakeLists.txt': 'tavro_module(geom DEPS tavro_core)\n' },
      'engine/geometry/CMakeLists.txt:1: tavro_module(geom) in the folder of module "geometry"',
    ],
    [
      'target_link_libraries links a module it may not use',
      { 'engine/bench/CMakeLists.txt': 'target_link_libraries(tavro_bench PRIVATE tavro_api\n  tavro_wasm)\n' },
      'engine/bench/CMakeLists.txt:2: bench -> wasm: not an allowed arrow (tavro_wasm)',
    ],
    [
      'the host links an engine library',
      { 'host/tests/CMakeLists.txt': 'target_link_libraries(tavro_host_tests PRIVATE tavro_core GTest::gtest)\n' },
      'host/tests/CMakeLists.txt:1: host -> core: the host uses no engine header (tavro_core)',
    ],
    [
      'the command-line tool includes an engine header beyond the API',
      { 'cli/tests/cli_test.cpp': include('tavro/app/editor.h') },
      "cli/tests/cli_test.cpp:3: cli -> app: the command-line tool uses only the engine's API (tavro/api)",
    ],
    [
      'the command-line tool links an engine library beyond the API',
      { 'cli/CMakeLists.txt': 'target_link_libraries(tavro PRIVATE tavro_cli_lib tavro_renderer)\n' },
      "cli/CMakeLists.txt:1: cli -> renderer: the command-line tool uses only the engine's API (tavro/api) (tavro_renderer)",
    ],
  ];
  for (const [name, extra, expected] of cases) {
    test(name, () => {
      const { errors } = checkTree(tree({ ...base, ...extra }));
      assert.equal(errors.length, 1, errors.join('\n'));
      assert.ok(errors[0].startsWith(expected), `${errors[0]}\n  does not start with\n${expected}`);
    });
  }
});
