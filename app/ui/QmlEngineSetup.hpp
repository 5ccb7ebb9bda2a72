#pragma once

// What every engine that loads our views needs: the module's import path in the resources and
// the two image sources of the views:
//   image://symbol/<symbol name>?color=<colour>   a system symbol in a colour (SymbolTable)
//   image://qrcode/<percent-encoded text>         the QR code of a text (QRCodeImage); an image
//                                                 that fails to load means the text has none

class QQmlEngine;

namespace quillmark {

void prepareQmlEngine(QQmlEngine& engine);

} // namespace quillmark
