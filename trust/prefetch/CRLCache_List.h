// The prefetch list: a singly linked list of elements, each holding one
// piece of data that its Clean releases. The list holds the searches that
// wait on the event loop to fetch their CRL again; its elements of integers
// serve the list's self-tests.
#pragma once

class fwCRL_asearch;

// An element of the list. The virtual functions are declared in the order
// the list's users rely on: the destructors, Clean, Data.
class elm {
public:
    elm() = default;
    elm(const elm &) = delete;
    elm &operator=(const elm &) = delete;
    // Deleting an element does not release its data; Clean does.
    virtual ~elm() = default;
    // Releases the data and sets it to null.
    virtual void Clean() = 0;
    // The data, or null once cleaned.
    virtual void *Data() = 0;

    elm *next = nullptr;
};

// An element holding a prefetch search. Its Clean removes the search's
// scheduled prefetch call and destroys the search and the copy it carries
// as its opaque.
class op_elm : public elm {
public:
    explicit op_elm(fwCRL_asearch *search) : search_(search) {}
    void Clean() override;
    void *Data() override { return search_; }
    fwCRL_asearch *Search() const { return search_; }

private:
    fwCRL_asearch *search_;
};

// An element holding a heap integer, for the self-tests.
class TestElm : public elm {
public:
    explicit TestElm(int value) : value_(new int(value)) {}
    ~TestElm() override { delete value_; }
    void Clean() override
    {
        delete value_;
        value_ = nullptr;
    }
    void *Data() override { return value_; }

private:
    int *value_;
};

class CRLCache_List {
public:
    CRLCache_List() = default;
    CRLCache_List(const CRLCache_List &) = delete;
    CRLCache_List &operator=(const CRLCache_List &) = delete;
    // Cleans and deletes every element.
    ~CRLCache_List() { Clear(); }

    // Takes the element over and puts it at the tail.
    void Append(elm *element);
    // Unlinks and deletes the element whose data is data (the data itself
    // is kept); 1 when one was found, else 0.
    int Remove(const void *data);
    // Deletes every cleaned element (data null), fixes tail and count and
    // puts the cursor at the head.
    void Validate();
    // Cleans and deletes every element; the list is empty afterwards.
    void Clear();

    int Count() const { return count_; }
    elm *Head() const { return head_; }
    // The cursor: First puts it at the head, Next moves it on; null at the
    // end.
    elm *First() { return cursor_ = head_; }
    elm *Next() { return cursor_ = cursor_ != nullptr ? cursor_->next : nullptr; }

private:
    elm *head_ = nullptr;
    elm *tail_ = nullptr;
    elm *cursor_ = nullptr;
    int count_ = 0;
};
