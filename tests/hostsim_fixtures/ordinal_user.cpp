// Imports hs_ordinals.dll's functions by ordinal: the loader must load that
// DLL from the same directory and bind #7 and #9.
extern "C" __declspec(dllimport) int ordinal_seven();
extern "C" __declspec(dllimport) int ordinal_nine();

extern "C" __declspec(dllexport) int sum_of_ordinals() { return ordinal_seven() + ordinal_nine(); }
