// The texts of the engine's message boxes, and those both front ends show (captions, the
// final box), as Windows-1251 bytes.
#pragma once

#include "format/cp1251_text.h"

namespace messages {

constexpr auto kCaptionError = cp1251("Ошибка!");
constexpr auto kCaptionStepFailed = cp1251("Error!");
// The final box of a run in which every file was patched.
constexpr auto kCaptionMessage = cp1251("Message");
constexpr auto kPatchInstalled = cp1251("Патч установлен!\nСпасибо!");
constexpr auto kStepFailed = cp1251(
    "Ошибка во врмея установки патча!\nФайлы игры могут быть повреждены!\n"
    "Процесс продолжится после нажатия кнопки...");
constexpr auto kCannotOpen = cp1251("%s:\nНе могу открыть файл!");
// The two sizes are decimal texts: a size may exceed what a signed or 32-bit number holds.
constexpr auto kSizeDiffers = cp1251(
    "%s:\nРазмер файла отличается от оригинального!\nВаш файл: %s, оригинальный: %s\n"
    "Применить патч в любом случае?\nРекомендуется выбрать НЕТ");
constexpr auto kCrcDiffers = cp1251(
    "%s:\nНе совпадает CRC!\nВаш файл: %X, оригинал: %X\nОтключить проверку CRC?\n"
    "Рекомендуется выбрать НЕТ");
// A file of several old versions that matches none of them, with the size and CRC-32 found;
// the package carries the new file whole.
constexpr auto kReplaceUnknown = cp1251(
    "%s:\nФайл не совпадает ни с одной известной версией!\nВаш файл: %s, CRC: %X\n"
    "Заменить его новым файлом из патча?\nПри ответе НЕТ файл останется без изменений");
constexpr auto kUnknownVersionKept = cp1251(
    "%s:\nФайл не совпадает ни с одной известной версией!\nФайл оставлен без изменений.");
constexpr auto kCannotRead = cp1251("%s:\nНе могу прочитать файл!");
constexpr auto kCannotWrite = cp1251("%s:\nНе могу записать файл!\nФайл оставлен без изменений.");
// A write that failed because the disk (or the user's quota) is full: the run stops there.
constexpr auto kDiskFull = cp1251(
    "%s:\nНедостаточно места на диске!\nУстановка патча остановлена.\n"
    "Этот и следующие файлы оставлены без изменений.\nОсвободите место и запустите установку снова.");
constexpr auto kNoMemory = cp1251("%s:\nНе хватает памяти для обработки файла!");
constexpr auto kPathTooLong = cp1251("%s...:\nСлишком длинный путь к файлу (больше 255 знаков)!");
constexpr auto kCannotOpenForWriting = cp1251(
    "%s:\nНе могу открыть файл для записи!\nВозможно, он только для чтения или открыт другой программой.");
constexpr auto kIsLink = cp1251("%s:\nЭто символическая ссылка: патч не заменяет ссылки!");
// Names the temporary file itself: something the run must not remove stands at its place.
constexpr auto kTempInTheWay = cp1251(
    "%s:\nНа месте временного файла папка или файл только для чтения!\nФайл игры оставлен без изменений.");
// Names a folder where verification could not make a file: the patch pass could not either.
constexpr auto kCannotCreateInFolder = cp1251(
    "%s:\nНе могу создать файл в этом каталоге!\nВозможно, он только для чтения или нет прав на запись.");
// Names the game folder given, which is not there: nothing is looked at or written.
constexpr auto kNoGameFolder = cp1251("%s:\nКаталог не найден!\nПожалуйста, укажите каталог, где установлена игра.");
// The progress line while verification checks the package itself, with how far it is.
constexpr auto kPackageData = cp1251("данных патча %u%%");
constexpr auto kDamagedEntry = cp1251("%s:\nДанные патча для этого файла повреждены!");
// The written file is not the new version the package describes (its CRC-32 differs).
constexpr auto kResultCrcDiffers = cp1251(
    "%s:\nCRC нового файла не совпадает с CRC из патча!\nФайл оставлен без изменений.");
// The folders of an update: each names the folder concerned.
constexpr auto kCannotCreateFolder = cp1251("%s:\nНе могу создать папку!\nФайлы в ней не записаны.");
constexpr auto kFileWhereFolder = cp1251("%s:\nЭто файл, а патчу нужна папка с этим именем!");
constexpr auto kCannotRemove = cp1251("%s:\nНе могу удалить файл!\nФайл оставлен без изменений.");
constexpr auto kCannotRemoveFolder = cp1251("%s:\nНе могу удалить пустую папку!");
// A file that the update removes, or replaces, once another is made from it, when that one
// was not written.
constexpr auto kSourceKept = cp1251(
    "%s:\nФайл не удалён: новый файл из него не записан!\nФайл оставлен без изменений.");
constexpr auto kSourceNotReplaced = cp1251(
    "%s:\nФайл не заменён: новый файл из него не записан!\nФайл оставлен без изменений.");

}  // namespace messages
