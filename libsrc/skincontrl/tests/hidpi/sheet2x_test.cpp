// The review sheet of every control, drawn at 2x scale (skin-sheet@2x.png).
#include "../sheet/sheet_test.cpp"
