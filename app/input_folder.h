// Owns the inputs of a run over a folder (-r, --recursive): every regular
// file below it, in the order of their paths' names, component by
// component; symbolic links to files are followed, those to directories
// are not, and the folder the outputs go to is left out, so a rerun does
// not search its own outputs. A folder that cannot be listed is noted with
// the host's reason, and the listing goes on.
#pragma once

#include "app/program.h"

// Fills the run's inputs (host paths, and the names the panel shows), and
// the record's names of them for the report: the host path as the shell
// reaches it from the directory the program was started in (the process's
// working directory, which the DOS services never change), when the input
// lies below it, else absolute.
void ListFolderInputs(Program& p);
