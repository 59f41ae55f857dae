// Two functions exported by ordinal only (see ordinals.def).
extern "C" int ordinal_seven() { return 700; }
extern "C" int ordinal_nine() { return 9; }
