#pragma once
// Base objects of the form library: objects with a class name, components owned by
// their owner, and string lists.
#include <functional>
#include <string>
#include <vector>

class TObject {
 public:
  virtual ~TObject() = default;
  // The class's own name ("TFM_MsgBox"), for the modal answerer and logs.
  std::string ClassName() const;
};

using TNotifyEvent = std::function<void(TObject* sender)>;

// Binds a form's handler method to an event: BTN_OK->OnClick = Handler(this, &TFM_X::BTN_OKClick).
template <class T>
TNotifyEvent Handler(T* self, void (T::*method)(TObject*)) {
  return [self, method](TObject* sender) { (self->*method)(sender); };
}

// A component deletes the components it owns when it is deleted (newest first).
class TComponent : public TObject {
 public:
  explicit TComponent(TComponent* owner);
  ~TComponent() override;
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  TComponent* Owner() const { return owner_; }
  const std::string& Name() const { return name_; }
  void SetName(const std::string& name) { name_ = name; }
  int Tag() const { return tag_; }
  void SetTag(int tag) { tag_ = tag; }

  int ComponentCount() const { return static_cast<int>(components_.size()); }
  TComponent* Components(int index) const;
  // By name, ignoring case; nullptr when absent.
  TComponent* FindComponent(const std::string& name) const;

 protected:
  // Deletes the owned components now (newest first).
  void DestroyComponents();

 private:
  TComponent* owner_;
  std::vector<TComponent*> components_;
  std::string name_;
  int tag_ = 0;
};

// An ordered list of texts. Lists bound to a control (combo box items, memo lines) derive
// from it and keep the control in step.
class TStrings {
 public:
  virtual ~TStrings() = default;
  virtual int Count() const = 0;
  virtual std::string Get(int index) const = 0;  // "" out of range
  virtual void Put(int index, const std::string& s) = 0;
  virtual void Insert(int index, const std::string& s) = 0;
  virtual void Delete(int index) = 0;
  virtual void Clear() = 0;

  int Add(const std::string& s);
  int IndexOf(const std::string& s) const;  // ignoring case, -1 when absent
  std::string Strings(int index) const { return Get(index); }
  // Lines joined with CR LF (each line ends with it); SetText splits at CR LF, LF or CR.
  std::string Text() const;
  void SetText(const std::string& text);
  void Assign(const TStrings& other);
  void AddStrings(const TStrings& other);
  std::vector<std::string> ToVector() const;
};

class TStringList : public TStrings {
 public:
  TStringList() = default;
  int Count() const override { return static_cast<int>(items_.size()); }
  std::string Get(int index) const override;
  void Put(int index, const std::string& s) override;
  void Insert(int index, const std::string& s) override;
  void Delete(int index) override;
  void Clear() override { items_.clear(); }

 private:
  std::vector<std::string> items_;
};
