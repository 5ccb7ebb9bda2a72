#pragma once

// What every engine that loads our views needs: the module's import path in the resources and
// the two image sources of the views:
//   image://symbol/<symbol name>?color=<colour>   a system symbol in a colour (SymbolTable)
//   image://qrcode/<percent-encoded text>         the QR code of a text (QRCodeImage); an image
//                                                 that fails to load means the text has none

class QQmlEngine;

namespace quillmark {

void prepareQmlEngine(QQmlEngine& engine);

// Before the application object: Qt Quick's software renderer draws these views well and costs a
// fraction of the memory and threads of an OpenGL scene graph (on a software rasteriser above
// all), which matters for a program resident all day. A backend named in QT_QUICK_BACKEND is
// the user's choice and wins.
void chooseSceneGraphBackend();

} // namespace quillmark
