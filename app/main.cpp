int main() { return 0; }  // Placeholder: the window comes in its own change.
