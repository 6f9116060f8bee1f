// Owns the panel frame, its labels and fixed values, and the found count.
#include "app/context.h"

void DrawPanelFrame(Context&) {}
void DrawPanelText(Context&) {}
void ShowFoundCount(Context&) {}
