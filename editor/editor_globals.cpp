// INCOMPLETE: the editor's state arrives here.
namespace editor {}
