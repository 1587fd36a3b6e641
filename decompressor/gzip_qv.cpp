// Placeholder until the decompressor lands.
int main() { return 1; }
