int main() { return 0; }  // INCOMPLETE: the door's entry point
