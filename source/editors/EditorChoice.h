#pragma once

// VANTREL_UI, trimmed and lower-cased, is "native" (default "web").
bool isNativeEditorRequested();
