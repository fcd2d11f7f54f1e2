/*
 * Checks the buffered image stream by writing and reading files through it and comparing the
 * bytes, the position told and the errors raised. bd_io_begin ties the stream to an open file and
 * a direction; the calls up to bd_io_end name no file, so they share that one state. The file is
 * opened before bd_io_begin and closed or freed after bd_io_end, a failed read included.
 */
#include <gtest/gtest.h>

#include <string>

#include "doc_fixture.h"
#include "objectdb/bd_image.h"

namespace {

class ImageIo : public DocFixture {
 protected:
  // The caller owns the reference and must release it with file_free once the stream has ended.
  FileRef open(const char* name, uint16_t mode) {
    FileRef f = file_from_path(in_dir(name).c_str());
    file_open(f, mode);
    return f;
  }
};

// Pieces below, at and above the buffer's size, so that every path of the
// buffer is taken: filled, flushed, written and read past it.
TEST_F(ImageIo, PiecesOfEverySizeComeBackInOrder) {
  const uint32_t sizes[] = {1, 7, 4095, 4096, 1, 9000, 3, 4097, 2, BD_IO_BUFFER - 1, BD_IO_BUFFER, 1,
                            BD_IO_BUFFER + 1, 5, 2 * BD_IO_BUFFER + 3, BD_IO_BUFFER - 20, 40};
  std::string expected;
  FileRef f = open("img", FILE_MODE_CREATE);
  bd_io_begin(f, BD_IO_WRITE);
  char fill = 'a';
  for (uint32_t n : sizes) {
    // Each piece gets its own letter, 'a' to 'q' for the 17 sizes, so a lost or swapped piece
    // shows in the comparison.
    std::string piece(n, fill++);
    bd_io_write(piece.data(), n);
    expected += piece;
    // The place told counts every byte accepted so far, whether or not it has reached the file.
    EXPECT_EQ(bd_io_tell(), expected.size());
  }
  bd_io_end();
  file_close(f);
  EXPECT_EQ(read_bytes("img"), expected);

  file_open(f, FILE_MODE_READ);
  bd_io_begin(f, BD_IO_READ);
  uint32_t at = 0;
  for (uint32_t n : sizes) {
    std::string piece(n, '\0');
    bd_io_read(piece.data(), n);
    EXPECT_EQ(piece, expected.substr(at, n));
    at += n;
    EXPECT_EQ(bd_io_tell(), at);
  }
  char one;
  // The pieces used up the file exactly, so a single byte more must raise.
  EXPECT_EQ(err_catch([&] { bd_io_read(&one, 1); }), BD_ERR_IMAGE_SHORT);
  bd_io_end();
  file_free(f);
}

TEST_F(ImageIo, AShortReadOfAnySizeRaisesTheImageEnd) {
  write_bytes("img", std::string(5000, 'x'));
  for (uint32_t n : {5001u, 6000u, 10000u}) {
    FileRef f = open("img", FILE_MODE_READ);
    bd_io_begin(f, BD_IO_READ);
    std::string piece(n, '\0');
    EXPECT_EQ(err_catch([&] { bd_io_read(piece.data(), n); }), BD_ERR_IMAGE_SHORT) << n;
    bd_io_end();
    file_free(f);
  }
}

TEST_F(ImageIo, SeekingBackPatchesWhatWasWritten) {
  FileRef f = open("img", FILE_MODE_CREATE);
  bd_io_begin(f, BD_IO_WRITE);
  bd_io_write("0000tail", 8);
  bd_io_seek(0, FILE_SEEK_START);
  bd_io_write("head", 4);
  bd_io_seek(0, FILE_SEEK_END);
  bd_io_write("!", 1);
  bd_io_end();
  file_close(f);
  EXPECT_EQ(read_bytes("img"), "headtail!");

  file_open(f, FILE_MODE_READ);
  bd_io_begin(f, BD_IO_READ);
  char b[4];
  bd_io_read(b, 2);
  bd_io_seek(2, FILE_SEEK_CURRENT);  // from the reader's place, not the file's
  bd_io_read(b, 4);
  EXPECT_EQ(std::string(b, 4), "tail");
  bd_io_end();
  file_free(f);
}

// An image stands anywhere in its file (after the sections before it): the
// place told is the file's offset, through reads of every size and seeks.
TEST_F(ImageIo, ThePlaceToldIsTheFilesOffset) {
  std::string bytes(3 * BD_IO_BUFFER, '\0');
  // The i / 251 term keeps the pattern from repeating every 256 bytes: byte 0 is 0 and byte 256 is
  // 1, so a read displaced by 256 is noticed.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
  write_bytes("img", bytes);
  FileRef f = open("img", FILE_MODE_READ);
  file_seek(f, 5, FILE_SEEK_START);
  bd_io_begin(f, BD_IO_READ);
  EXPECT_EQ(bd_io_tell(), 5u);
  struct Step {
    int32_t seek;  // from the reader's place, before the read
    uint32_t read;
  };
  // From 5 the places after each read are 8, 11, B+20, B+18, 2B+117 and 2B+124, with B for
  // BD_IO_BUFFER, all inside the 3B bytes.
  const Step steps[] = {{0, 3}, {2, 1}, {0, BD_IO_BUFFER + 9}, {-4, 2}, {100, BD_IO_BUFFER - 1}, {0, 7}};
  uint32_t at = 5;
  for (const Step& s : steps) {
    if (s.seek) bd_io_seek(s.seek, FILE_SEEK_CURRENT);
    // A negative seek wraps in unsigned arithmetic, so adding the cast -4 takes 4 off.
    at += static_cast<uint32_t>(s.seek);
    std::string piece(s.read, '\0');
    bd_io_read(piece.data(), s.read);
    EXPECT_EQ(piece, bytes.substr(at, s.read)) << at;
    at += s.read;
    EXPECT_EQ(bd_io_tell(), at);
  }
  bd_io_seek(10, FILE_SEEK_START);
  EXPECT_EQ(bd_io_tell(), 10u);
  char one;
  bd_io_read(&one, 1);
  EXPECT_EQ(one, bytes[10]);
  bd_io_end();
  file_free(f);

  f = open("out", FILE_MODE_CREATE);
  file_write(f, "abc", 3);
  bd_io_begin(f, BD_IO_WRITE);
  EXPECT_EQ(bd_io_tell(), 3u);
  bd_io_write(bytes.data(), BD_IO_BUFFER + 1);
  // The 3 bytes written directly plus BD_IO_BUFFER + 1; patching offset 1 below must leave this
  // end unchanged.
  EXPECT_EQ(bd_io_tell(), BD_IO_BUFFER + 4);
  bd_io_seek(1, FILE_SEEK_START);
  EXPECT_EQ(bd_io_tell(), 1u);
  bd_io_write("B", 1);
  EXPECT_EQ(bd_io_tell(), 2u);
  bd_io_seek(0, FILE_SEEK_END);
  EXPECT_EQ(bd_io_tell(), BD_IO_BUFFER + 4);
  bd_io_end();
  file_close(f);
  file_free(f);
  EXPECT_EQ(read_bytes("out"), "aBc" + bytes.substr(0, BD_IO_BUFFER + 1));
}

TEST_F(ImageIo, AWriteErrorIsRaisedOnceAtTheEnd) {
  write_bytes("img", "");
  FileRef f = open("img", FILE_MODE_READ);  // a stream that cannot be written
  bd_io_begin(f, BD_IO_WRITE);
  std::string big(5000, 'x');
  // Both writes return without an error, which is held until bd_io_end.
  EXPECT_EQ(err_catch([&] { bd_io_write(big.data(), 5000); bd_io_write("y", 1); }), 0);
  ErrCode code = err_catch([] { bd_io_end(); });
  // The high byte of an error code is its group.
  EXPECT_EQ(code >> 8, FILE_ERR_GROUP);
  file_free(f);
}

}  // namespace
