int main() { return 0; }  // INCOMPLETE: the editor's entry point
