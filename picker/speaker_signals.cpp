// Owns the two speaker signals: the warning beep and the end-of-run trill.
#include "app/context.h"

void Beep(Context&) {}
void Trill(Context&) {}
