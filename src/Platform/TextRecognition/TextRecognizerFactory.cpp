/*
 * Builds a recognizer either by loading the text recognition module now or by wrapping an engine
 * that loads it with the first picture; the overloads without a path use modulePath().
 */
#include "Platform/TextRecognition/TextRecognizerFactory.h"

#include "Foundation/System/Bundle.h"
#include "Platform/TextRecognition/EngineTextRecognizer.h"
#include "Platform/TextRecognition/ModuleTextRecognitionEngine.h"
#include "Platform/TextRecognition/UnavailableTextRecognizer.h"

using namespace Qt::StringLiterals;

std::unique_ptr<TextRecognizer> TextRecognizerFactory::create()
{
    return create(modulePath());
}

std::unique_ptr<TextRecognizer> TextRecognizerFactory::create(const QString &path)
{
    QString error;
    std::unique_ptr<TextRecognitionEngine> engine = ModuleTextRecognitionEngine::load(path, error);
    if (!engine)
        return std::make_unique<UnavailableTextRecognizer>(error);
    return std::make_unique<EngineTextRecognizer>(std::move(engine));
}

std::unique_ptr<TextRecognizer> TextRecognizerFactory::createDeferred()
{
    return createDeferred(modulePath());
}

std::unique_ptr<TextRecognizer> TextRecognizerFactory::createDeferred(const QString &path)
{
    // Nothing is loaded here, so this recognizer reports itself available even where the module is
    // missing.
    return std::make_unique<EngineTextRecognizer>(std::make_shared<ModuleTextRecognitionEngine>(path));
}

QString TextRecognizerFactory::modulePath()
{
    // The module's folder is fixed at build time and joined to the bundle path.
    return Bundle::main().bundlePath() + u"/" KESTRIN_MODULE_DIR "/kestrin-ocr-tesseract.so"_s;
}
