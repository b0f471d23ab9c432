#include "editor/editor_globals.h"

namespace editor {

EditorState state;

}  // namespace editor
