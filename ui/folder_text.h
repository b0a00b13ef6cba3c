// The folder box's text as the run takes it. No Windows here.
#pragma once

// Drops the blanks (spaces and tabs) before and after the folder, in place: a path copied
// with them, or typed after a blank, names the folder without them.
void TrimBlanks(char* text);
