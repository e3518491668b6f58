// STUB: replaced by the player.
int main() { return 0; }
