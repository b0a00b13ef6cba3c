// The texts of the engine's message boxes (Windows-1251 in the program).
#pragma once

namespace messages {

constexpr const char* kCaptionError = "Ошибка!";
constexpr const char* kCaptionStepFailed = "Error!";
constexpr const char* kStepFailed =
    "Ошибка во врмея установки патча!\nФайлы игры могут быть повреждены!\n"
    "Процесс продолжится после нажатия кнопки...";
constexpr const char* kCannotOpen = "%s:\nНе могу открыть файл!";
constexpr const char* kSizeDiffers =
    "%s:\nРазмер файла отличается от оригинального!\nВаш файл: %d, оригинальный: %d\n"
    "Применить патч в любом случае?\nРекомендуется выбрать НЕТ";
constexpr const char* kCrcDiffers =
    "%s:\nНе совпадает CRC!\nВаш файл: %X, оригинал: %X\nОтключить проверку CRC?\n"
    "Рекомендуется выбрать НЕТ";
constexpr const char* kCannotRead = "%s:\nНе могу прочитать файл!";
constexpr const char* kCannotWrite = "%s:\nНе могу записать файл!\nФайл оставлен без изменений.";
constexpr const char* kNoMemory = "%s:\nНе хватает памяти для обработки файла!";
constexpr const char* kPathTooLong = "%s...:\nСлишком длинный путь к файлу (больше 255 знаков)!";
constexpr const char* kDamagedEntry = "%s:\nДанные патча для этого файла повреждены!";

}  // namespace messages
