// The tree's rows of the review sheet, at 2x scale.
#include "../sheet/tree_sheet.cpp"
