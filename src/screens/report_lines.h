// The report window's line for each message acted on. Header texts come from
// remote callers: they are drawn as glyphs, never as control codes.
#pragma once

// A deleted or marked message: its sender, receiver and subject as stored.
void drawMessageLine(const char* sender, const char* receiver, const char* subject);
// A changed header: the field's name ("SUBJECT"), its old and its new text.
void drawChangeLine(const char* fieldName, const char* oldText, const char* newText);
